// Whether offscreen GL works here. Without a GL backend in this build there is none.
#include "vexplatform/wgl.h"

VEX_API int32_t vexOffscreenGlAvailable() { return 0; }

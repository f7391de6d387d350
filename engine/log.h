// Lines the engine says that are not the failure of a call: to the host's log callback, else to stderr.
#pragma once

#include <string>

#include "vexfx/vexfx.h"

namespace vexfx::engine {

void setLogCallback(vexfx_log_callback callback, void* context);
// level 0: information, 1: a warning.
void logLine(int32_t level, const std::string& line);

}  // namespace vexfx::engine

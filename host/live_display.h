// The preview window of `vexfx live`.
#pragma once

#include <memory>
#include <string>

#include "host/render.h"

namespace vexfx::host {

// A window showing each frame `scale` times its size; the arrow keys become OnKeyTrigered 200 and 208,
// Escape, Q or closing the window ends the session. Throws HostError when no window can be opened.
std::unique_ptr<FrameDisplay> openLiveDisplay(const std::string& title, VexPixelLayout layout, int scale, bool paced);

}  // namespace vexfx::host

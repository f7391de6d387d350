// Scripted key presses: "F:up,F:down,F:CODE,..." where F is a frame number (from 0) and the key is sent
// with OnKeyTrigered before that frame's output call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexfx::host {

struct ScriptedKey {
  int64_t frame;
  int32_t code;  // 200 for up, 208 for down, else the number given
};

// In frame order, keys of one frame in the order written. Throws HostError naming the bad item.
std::vector<ScriptedKey> parseKeys(const std::string& script);

}  // namespace vexfx::host

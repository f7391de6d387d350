// Scripted key presses: "F:up,F:down,F:CODE,F:NAME=VALUE,..." where F is a frame number (from 0) and the
// key is sent with OnKeyTrigered before that frame's output call; NAME=VALUE sets a parameter of the
// modules that have it (level=3, mode=replace, speed=up for one step up) with the presses that reach it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexfx::host {

struct ScriptedKey {
  int64_t frame;
  int32_t code;           // 200 for up, 208 for down, else the number given
  std::string parameter;  // a parameter's name instead of a key code
  std::string value;      // the parameter's value as written: a number, a value's name, up or down
};

// In frame order, keys of one frame in the order written. Throws HostError naming the bad item.
std::vector<ScriptedKey> parseKeys(const std::string& script);

}  // namespace vexfx::host

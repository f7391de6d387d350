// What the arrow keys change in each module, as numbers: the one table the engine, the CLI and every
// adapter read. Each module's key handling is modelled as a small state machine mirroring the module's
// own (what survives ReleaseDll, what a new CeateDll resets), so the engine always knows the value an
// instance has reached and which presses reach a wanted value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

namespace vexfx::engine {

// The key state of one loaded module: opaque integers the model reads and writes.
struct KeyState {
  int32_t v[8] = {};
};

struct ModuleModel {
  const char* name;         // the module's file name without ".so": "edge"
  const char* description;  // what it does, one or two sentences
  vexfx_module_kind kind;
  bool gl;                  // draws with OpenGL (runs on its own thread in the engine)
  bool nativeSize;          // can run at any frame size of at least 3 x 3
  std::vector<vexfx_parameter_info> parameters;
  KeyState atLoad;                              // the state when the library is loaded
  void (*onCreate)(KeyState&);                  // what a successful CeateDll does to it
  void (*onKey)(KeyState&, int32_t keyCode);    // what OnKeyTrigered does to it (low 8 bits compared)
  int32_t (*value)(const KeyState&, int parameterIndex);  // the parameter's current value
};

// The model of a module by name, or null for a module the table does not know (it then has no
// parameters, and runs on its own thread like a GL module, since nothing is known of it).
const ModuleModel* findModuleModel(const std::string& name);
const std::vector<ModuleModel>& allModuleModels();

// The shortest sequence of key codes (VEXFX_KEY_UP / VEXFX_KEY_DOWN) that takes `state` to a state where
// parameter `index` reads `target`, changing the other parameters as little as possible; false when no
// sequence of at most 64 presses reaches it.
bool keysToReach(const ModuleModel& model, const KeyState& state, int index, int32_t target,
                 std::vector<int32_t>& keys);

}  // namespace vexfx::engine

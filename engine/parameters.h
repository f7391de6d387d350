// What the arrow keys change in each module, as numbers: the one table the engine, the CLI and every
// adapter read. Each module's key handling is modelled as a small state machine mirroring the module's
// own (what survives ReleaseDll, what a new CeateDll resets), so the engine always knows the value an
// instance has reached and which presses reach a wanted value.
//
// A parameter's value is what the picture shows, which is not always what the keys last chose: after a
// new CeateDll the Time Generator draws style 0 and the News Generator waits 4 seconds although the keys
// chose otherwise before, and the GL modules start their new mesh at speed 1 while their key state
// carries on. The next key press (in the generators and Flat Wave any key code at all, arrows or not)
// brings the kept choice back; keysToReach uses that where it is the shortest way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

namespace vexfx::engine {

// A key code that reaches the module without being an arrow: it moves no choice, but the modules that
// copy their kept choice into what they draw on every key (time_generator, news_generator, gl_flat_wave)
// do that copy for it too.
constexpr int32_t kNeutralKey = 0;

// The key state of one loaded module: opaque integers the model reads and writes.
struct KeyState {
  int32_t v[8] = {};
};
bool operator==(const KeyState& a, const KeyState& b);

struct ModuleModel {
  const char* name;         // the module's file name without ".so": "edge"
  const char* description;  // what it does, one or two sentences (shorter than 256 bytes)
  vexfx_module_kind kind;
  bool gl;          // draws with OpenGL (runs on its own thread in the engine)
  bool nativeSize;  // can run at any frame size of at least 3 x 3
  std::vector<vexfx_parameter_info> parameters;
  KeyState atLoad;  // the state when the library is loaded
  // What a successful CeateDll does to it. The engine pairs every CeateDll with a ReleaseDll, so this is
  // a CeateDll after loading or after ReleaseDll (the filters would keep their level across a second
  // CeateDll without ReleaseDll; the engine never makes one).
  void (*onCreate)(KeyState&);
  // What OnKeyTrigered does to it, the module being created (low 8 bits compared). A GL module whose
  // context could not be made has no mesh and ignores every key; the model takes the context as made.
  void (*onKey)(KeyState&, int32_t keyCode);
  int32_t (*value)(const KeyState&, int parameterIndex);  // the parameter's current value
  bool readsNewsFile = false;  // reads the news file (vi_rodo.txt, or the one vexfx_options.news_file names)
};

// The model of a module by name, or null for a module the table does not know (it then has no
// parameters, and runs on its own thread like a GL module, since nothing is known of it).
const ModuleModel* findModuleModel(const std::string& name);
const std::vector<ModuleModel>& allModuleModels();

// The index of the parameter called `name` ("speed"), or -1.
int parameterIndex(const ModuleModel& model, const std::string& name);

// Whether `value` is one the parameter takes: within minimum..maximum and, for a parameter with listed
// values, one of them.
bool parameterTakes(const vexfx_parameter_info& parameter, int32_t value);

// A sequence of key codes (VEXFX_KEY_UP, VEXFX_KEY_DOWN and, where it helps, kNeutralKey) that takes
// `state` to a state where parameter `index` reads `target`. Of the sequences of at most 64 presses that
// reach it, the one changing the fewest other parameters, and of those the shortest; ties go to the
// neutral key before up before down, press by press (where an arrow and the neutral key do the same, the
// neutral key moves no kept choice). Other parameters may pass through other values on the way (Flat
// Wave's speed goes once round its seven values to stay where it was): the engine delivers the presses
// between two frames, so no picture shows them. Empty when the parameter already reads `target`. False,
// with `keys` empty, for an unknown index, a value the parameter does not take, or one no sequence of at
// most 64 presses reaches.
bool keysToReach(const ModuleModel& model, const KeyState& state, int index, int32_t target,
                 std::vector<int32_t>& keys);

}  // namespace vexfx::engine

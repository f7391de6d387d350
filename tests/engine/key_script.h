// Key scripts for the parameter tests: one letter a step, read the same way by the model and by a real
// module driven through the test host.
//   U up (200)   D down (208)   u 456 and d 464 (up and down in the low byte)
//   N the neutral key 0   k 300 (low byte 44, no arrow)   R ReleaseDll, then CeateDll (and StreamOutPlay)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/parameters.h"

namespace vexfx::test {

inline bool isRecreate(char letter) { return letter == 'R'; }

inline int32_t keyCodeOf(char letter) {
  switch (letter) {
    case 'U':
      return VEXFX_KEY_UP;
    case 'D':
      return VEXFX_KEY_DOWN;
    case 'u':
      return VEXFX_KEY_UP + 256;
    case 'd':
      return VEXFX_KEY_DOWN + 256;
    case 'N':
      return engine::kNeutralKey;
    case 'k':
      return 300;
  }
  ADD_FAILURE() << "no key letter '" << letter << "'";
  return engine::kNeutralKey;
}

inline void applyLetter(const engine::ModuleModel& model, engine::KeyState& state, char letter) {
  if (isRecreate(letter)) {
    model.onCreate(state);
  } else {
    model.onKey(state, keyCodeOf(letter));
  }
}

// The model's state after loading, CeateDll and the script.
inline engine::KeyState stateAfter(const engine::ModuleModel& model, const std::string& script) {
  engine::KeyState state = model.atLoad;
  model.onCreate(state);
  for (char letter : script) applyLetter(model, state, letter);
  return state;
}

}  // namespace vexfx::test

// A stand-in for the parameter table until it lands: no module is known, so every module has no
// parameters and runs on a thread of its instance's own. The real table replaces this file.
#include "engine/parameters.h"

namespace vexfx::engine {

const std::vector<ModuleModel>& allModuleModels() {
  static const std::vector<ModuleModel> none;
  return none;
}

const ModuleModel* findModuleModel(const std::string& name) {
  for (const ModuleModel& model : allModuleModels()) {
    if (name == model.name) return &model;
  }
  return nullptr;
}

bool keysToReach(const ModuleModel& /*model*/, const KeyState& /*state*/, int /*index*/, int32_t /*target*/,
                 std::vector<int32_t>& keys) {
  keys.clear();
  return false;
}

}  // namespace vexfx::engine

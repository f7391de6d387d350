// The parameter table on its own: every module's entry well formed, the key state machines against
// scripted presses (up, down, other codes, a new CeateDll), and keysToReach against an exhaustive search
// of short key sequences.
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/core/module_table.h"
#include "tests/engine/key_script.h"
#include "tests/support/test_host.h"

namespace vexfx::test {
namespace {

using engine::KeyState;
using engine::ModuleModel;

// ---- the table itself ---------------------------------------------------------------------------------

TEST(ParameterTable, HasEveryModuleAndOnlyThem) {
  std::set<std::string> expected;
  for (const ModuleFacts& facts : allModules()) expected.insert(facts.file);
  std::set<std::string> modelled;
  for (const ModuleModel& model : engine::allModuleModels()) {
    EXPECT_TRUE(modelled.insert(model.name).second) << model.name << " is in the table twice";
  }
  EXPECT_EQ(modelled, expected);
  EXPECT_EQ(engine::findModuleModel("no_such_module"), nullptr);
  EXPECT_EQ(engine::findModuleModel("edge.so"), nullptr);
}

TEST(ParameterTable, KnowsEveryBuiltModule) {
  size_t built = 0;
  for (const auto& entry : std::filesystem::directory_iterator(moduleDirectory())) {
    if (entry.path().extension() != ".so") continue;
    ++built;
    const std::string name = entry.path().stem().string();
    const ModuleModel* model = engine::findModuleModel(name);
    ASSERT_NE(model, nullptr) << "built module " << name << " has no parameter model";
    EXPECT_STREQ(model->name, name.c_str());
  }
  EXPECT_GT(built, 0u) << "no module in " << moduleDirectory();
}

TEST(ParameterTable, AgreesWithTheModulesConstantAnswers) {
  for (const ModuleFacts& facts : allModules()) {
    const ModuleModel* model = engine::findModuleModel(facts.file);
    ASSERT_NE(model, nullptr) << facts.file;
    EXPECT_EQ(model->kind, facts.type == 3 ? VEXFX_KIND_GENERATOR : VEXFX_KIND_EFFECT) << facts.file;
    EXPECT_EQ(model->gl, facts.glCheck) << facts.file;
    const std::string name = facts.file;
    EXPECT_EQ(model->nativeSize, name == "edge" || name == "emboss" || name == "smooth") << facts.file;
  }
}

bool isLowerWord(const char* text) {
  if (*text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < 'a' || *c > 'z') return false;
  }
  return true;
}

bool terminatedWithin(const char* text, size_t capacity) { return std::memchr(text, '\0', capacity) != nullptr; }

TEST(ParameterTable, EveryParameterIsWellFormed) {
  for (const ModuleModel& model : engine::allModuleModels()) {
    SCOPED_TRACE(model.name);
    ASSERT_NE(model.description, nullptr);
    EXPECT_GT(std::strlen(model.description), 20u);
    EXPECT_LT(std::strlen(model.description), sizeof(vexfx_module_info{}.description));
    ASSERT_NE(model.onCreate, nullptr);
    ASSERT_NE(model.onKey, nullptr);
    ASSERT_NE(model.value, nullptr);
    std::set<std::string> names;
    const KeyState created = stateAfter(model, "");
    for (size_t i = 0; i < model.parameters.size(); ++i) {
      const vexfx_parameter_info& p = model.parameters[i];
      ASSERT_TRUE(terminatedWithin(p.name, sizeof p.name));
      ASSERT_TRUE(terminatedWithin(p.label, sizeof p.label));
      ASSERT_TRUE(terminatedWithin(p.description, sizeof p.description));
      SCOPED_TRACE(p.name);
      EXPECT_TRUE(isLowerWord(p.name)) << "a property name is lower case letters only";
      EXPECT_TRUE(names.insert(p.name).second);
      EXPECT_EQ(engine::parameterIndex(model, p.name), static_cast<int>(i));
      EXPECT_GT(std::strlen(p.label), 3u);
      EXPECT_GT(std::strlen(p.description), 30u);
      EXPECT_LE(p.minimum, p.maximum);
      EXPECT_TRUE(p.wraps == 0 || p.wraps == 1);
      EXPECT_TRUE(p.visible == 0 || p.visible == 1);
      EXPECT_TRUE(engine::parameterTakes(p, p.default_value));
      if (p.values == nullptr) {
        EXPECT_EQ(p.value_count, p.maximum - p.minimum + 1);
      } else {
        ASSERT_GT(p.value_count, 1);
        EXPECT_EQ(p.values[0], p.minimum);
        EXPECT_EQ(p.values[p.value_count - 1], p.maximum);
        for (int32_t k = 1; k < p.value_count; ++k) EXPECT_LT(p.values[k - 1], p.values[k]) << "ascending";
      }
      if (p.value_names != nullptr) {
        std::set<std::string> valueNames;
        for (int32_t k = 0; k < p.value_count; ++k) {
          ASSERT_NE(p.value_names[k], nullptr);
          EXPECT_GT(std::strlen(p.value_names[k]), 0u);
          EXPECT_TRUE(valueNames.insert(p.value_names[k]).second);
        }
      }
      // The default is what a module shows when it is loaded and created.
      EXPECT_EQ(model.value(model.atLoad, static_cast<int>(i)), p.default_value);
      EXPECT_EQ(model.value(created, static_cast<int>(i)), p.default_value);
    }
    EXPECT_EQ(engine::parameterIndex(model, "nothing"), -1);
  }
}

// Where two modules mean the same thing by a name, they describe it alike.
TEST(ParameterTable, SharedNamesMeanTheSame) {
  std::map<std::string, std::set<std::string>> modulesByName;
  for (const ModuleModel& model : engine::allModuleModels()) {
    for (const auto& p : model.parameters) modulesByName[p.name].insert(model.name);
  }
  EXPECT_EQ(modulesByName["speed"], (std::set<std::string>{"raster_scroll", "converge", "gl_tunnel", "gl_flat_wave",
                                                           "gl_wire_circle", "gl_sphere_rotation"}));
  EXPECT_EQ(modulesByName["level"], (std::set<std::string>{"edge", "emboss", "smooth", "glass"}));
  EXPECT_EQ(modulesByName["direction"], (std::set<std::string>{"gl_tunnel", "gl_wire_circle"}));
  for (const ModuleModel& model : engine::allModuleModels()) {
    for (const auto& p : model.parameters) {
      if (std::string(p.name) == "speed") {
        EXPECT_NE(std::strstr(p.label, "speed"), nullptr) << model.name;
      }
    }
  }
}

TEST(ParameterTable, OnlySmoothsLevelIsHidden) {
  for (const ModuleModel& model : engine::allModuleModels()) {
    for (const auto& p : model.parameters) {
      const bool smoothLevel = std::string(model.name) == "smooth" && std::string(p.name) == "level";
      EXPECT_EQ(p.visible, smoothLevel ? 0 : 1) << model.name << " " << p.name;
    }
  }
  EXPECT_TRUE(engine::findModuleModel("delay")->parameters.empty());
}

// ---- the key state machines ----------------------------------------------------------------------------

// Keys from the state after loading and CeateDll, and the value the parameter reads after each one.
struct ScriptCase {
  const char* module;
  const char* parameter;
  const char* script;  // the key script letters of key_script.h
  std::vector<int32_t> values;
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.module << " " << c.parameter << " " << c.script; }

const std::vector<ScriptCase> kScriptCases = {
    // raster_scroll: 2 .. 7, stopping at the ends; the effect object and its speed outlive ReleaseDll.
    {"raster_scroll", "speed", "UUUUUUDDDDDDD", {3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 2, 2}},
    {"raster_scroll", "speed", "UURNkuR", {3, 4, 4, 4, 4, 5, 5}},
    // converge: down cycles the speed 4 .. 8, 1 ..; up toggles the mode; nothing resets them.
    {"converge", "speed", "DDDDDDDDUU", {5, 6, 7, 8, 1, 2, 3, 4, 4, 4}},
    {"converge", "speed", "dDRD", {5, 6, 6, 7}},
    {"converge", "mode", "UUURDN", {1, 0, 1, 1, 1, 1}},
    // The filters: a new CeateDll makes a new object at level 2.
    {"edge", "level", "UUUUUUUDDDDDDDDD", {3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
    {"edge", "level", "UUuRDNk", {3, 4, 5, 2, 1, 1, 1}},
    {"emboss", "level", "UUUUUUDdDDDDDDD", {3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
    {"emboss", "level", "DRU", {1, 2, 3}},
    {"glass", "level", "UUUUDDDDDDR", {3, 4, 5, 5, 4, 3, 2, 1, 0, 0, 2}},
    {"smooth", "level", "UUDDRuN", {0, 0, 0, 0, 0, 0, 0}},
    // gl_tunnel and gl_wire_circle: up toggles the kept direction state; a new mesh turns +1 at 1.
    {"gl_tunnel", "speed", "DDDDDDDD", {2, 3, 4, 6, 8, 10, 1, 2}},
    {"gl_tunnel", "speed", "DDRDNU", {2, 3, 1, 4, 4, 4}},
    {"gl_tunnel", "direction", "UUU", {-1, 1, -1}},
    {"gl_tunnel", "direction", "URNUUU", {-1, 1, 1, 1, -1, 1}},
    {"gl_wire_circle", "speed", "DDDDDDDd", {2, 3, 4, 6, 8, 10, 1, 2}},
    {"gl_wire_circle", "direction", "uRUUD", {-1, 1, 1, -1, -1}},
    // gl_flat_wave: both keys cycle 1 .. 7; every key code copies the kept settings into the mesh.
    {"gl_flat_wave", "wave", "UUUUUUUU", {2, 3, 4, 5, 6, 7, 1, 2}},
    {"gl_flat_wave", "wave", "UURNRkRD", {2, 3, 1, 3, 1, 3, 1, 3}},
    {"gl_flat_wave", "speed", "DDDDDDDD", {2, 3, 4, 5, 6, 7, 1, 2}},
    {"gl_flat_wave", "speed", "DRURN", {2, 1, 2, 1, 2}},
    // gl_sphere_rotation: up cycles the axes x, y, both; down the speeds 1 .. 7; a new mesh: x at 1.
    {"gl_sphere_rotation", "axes", "UUUU", {1, 2, 0, 1}},
    {"gl_sphere_rotation", "axes", "URNDU", {1, 0, 0, 0, 2}},
    {"gl_sphere_rotation", "speed", "DDDDDDDD", {2, 3, 4, 5, 6, 7, 1, 2}},
    {"gl_sphere_rotation", "speed", "DRUD", {2, 1, 1, 3}},
    // time_generator: the drawn style is 0 after a new CeateDll until a key of any kind brings the kept one.
    {"time_generator", "style", "UUUDDD", {1, 2, 2, 1, 0, 0}},
    {"time_generator", "style", "UURU", {1, 2, 0, 2}},
    {"time_generator", "style", "UURD", {1, 2, 0, 1}},
    {"time_generator", "style", "UURN", {1, 2, 0, 2}},
    {"time_generator", "style", "UURk", {1, 2, 0, 2}},
    // news_generator: up shortens, down lengthens, 1 .. 7; 4 after a new CeateDll until the next key.
    {"news_generator", "interval", "DDDD", {5, 6, 7, 7}},
    {"news_generator", "interval", "UUUU", {3, 2, 1, 1}},
    {"news_generator", "interval", "uURNRD", {3, 2, 4, 2, 4, 3}},
};

class KeyScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(KeyScript, ValuesFollowTheModulesRules) {
  const ScriptCase& c = GetParam();
  const ModuleModel* model = engine::findModuleModel(c.module);
  ASSERT_NE(model, nullptr);
  const int index = engine::parameterIndex(*model, c.parameter);
  ASSERT_GE(index, 0);
  ASSERT_EQ(std::strlen(c.script), c.values.size());
  KeyState state = stateAfter(*model, "");
  for (size_t k = 0; c.script[k] != '\0'; ++k) {
    applyLetter(*model, state, c.script[k]);
    EXPECT_EQ(model->value(state, index), c.values[k]) << "after " << std::string(c.script, k + 1);
    EXPECT_TRUE(engine::parameterTakes(model->parameters[index], model->value(state, index)));
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, KeyScript, ::testing::ValuesIn(kScriptCases));

TEST(KeyScript, EveryModelledParameterHasAScript) {
  for (const ModuleModel& model : engine::allModuleModels()) {
    for (const auto& p : model.parameters) {
      bool found = false;
      for (const ScriptCase& c : kScriptCases)
        found |= c.module == std::string(model.name) && c.parameter == std::string(p.name);
      EXPECT_TRUE(found) << model.name << " " << p.name;
    }
  }
}

// No key moves anything in delay, and no code other than the arrows moves a choice anywhere.
TEST(KeyScript, OtherCodesMoveNoChoice) {
  for (const ModuleModel& model : engine::allModuleModels()) {
    for (const char* prefix : {"", "UD", "DDUR", "UUURDD"}) {
      const KeyState before = stateAfter(model, prefix);
      for (int32_t code : {0, 1, 199, 201, 207, 209, 255, 256, 0x100 + 199}) {
        KeyState after = before;
        model.onKey(after, code);
        // The generators and Flat Wave copy the kept choice on every key: once copied, nothing moves.
        KeyState copied = before;
        model.onKey(copied, engine::kNeutralKey);
        EXPECT_TRUE(after == copied) << model.name << " code " << code;
        KeyState twice = copied;
        model.onKey(twice, code);
        EXPECT_TRUE(twice == copied) << model.name << " code " << code;
      }
    }
  }
}

// ---- keysToReach ----------------------------------------------------------------------------------------

// The start states the search is tried from: after loading and CeateDll, after keys, after keys and a new
// CeateDll (where the drawn values and the kept choices part).
const char* const kStarts[] = {"", "U", "D", "UD", "DDU", "UUDR", "DUUR", "DDDUUUUR", "UDDDDDR", "UUUUUUUDDDR"};

struct Best {
  int changes = 1 << 30;
  size_t presses = 0;
};

struct StateLess {
  bool operator()(const KeyState& a, const KeyState& b) const { return std::memcmp(a.v, b.v, sizeof a.v) < 0; }
};

// The states reachable from `start` in at most n presses of up, down and the neutral key, layer by layer
// for n = 0 .. 64: for each parameter and value, the fewest other parameters changed, and the fewest
// presses doing so.
std::map<std::pair<int, int32_t>, Best> layered(const ModuleModel& model, const KeyState& start) {
  std::map<std::pair<int, int32_t>, Best> best;
  const int count = static_cast<int>(model.parameters.size());
  std::set<KeyState, StateLess> reached{start};
  for (size_t presses = 0; presses <= 64; ++presses) {
    for (const KeyState& s : reached) {
      for (int i = 0; i < count; ++i) {
        int changes = 0;
        for (int j = 0; j < count; ++j) changes += j != i && model.value(s, j) != model.value(start, j);
        Best& b = best[{i, model.value(s, i)}];
        if (changes < b.changes) b = Best{changes, presses};
      }
    }
    std::set<KeyState, StateLess> next = reached;
    for (const KeyState& s : reached) {
      for (int32_t key : {VEXFX_KEY_UP, VEXFX_KEY_DOWN, engine::kNeutralKey}) {
        KeyState pressed = s;
        model.onKey(pressed, key);
        next.insert(pressed);
      }
    }
    reached = std::move(next);
  }
  return best;
}

TEST(KeysToReach, ReachesEveryValueByTheBestSequence) {
  for (const ModuleModel& model : engine::allModuleModels()) {
    for (const char* start : kStarts) {
      SCOPED_TRACE(std::string(model.name) + " from \"" + start + "\"");
      const KeyState state = stateAfter(model, start);
      const auto best = layered(model, state);
      for (size_t i = 0; i < model.parameters.size(); ++i) {
        const vexfx_parameter_info& p = model.parameters[i];
        for (int32_t target = p.minimum; target <= p.maximum; ++target) {
          if (!engine::parameterTakes(p, target)) continue;
          SCOPED_TRACE(std::string(p.name) + " = " + std::to_string(target));
          std::vector<int32_t> keys;
          ASSERT_TRUE(engine::keysToReach(model, state, static_cast<int>(i), target, keys));
          KeyState reached = state;
          int changes = 0;
          for (int32_t key : keys) {
            EXPECT_TRUE(key == VEXFX_KEY_UP || key == VEXFX_KEY_DOWN || key == engine::kNeutralKey);
            model.onKey(reached, key);
          }
          EXPECT_EQ(model.value(reached, static_cast<int>(i)), target);
          for (size_t j = 0; j < model.parameters.size(); ++j) {
            changes += j != i && model.value(reached, static_cast<int>(j)) != model.value(state, static_cast<int>(j));
          }
          const auto found = best.find({static_cast<int>(i), target});
          ASSERT_NE(found, best.end()) << "not reachable within 64 presses";
          EXPECT_EQ(changes, found->second.changes);
          EXPECT_EQ(keys.size(), found->second.presses);
          if (model.value(state, static_cast<int>(i)) == target) {
            EXPECT_TRUE(keys.empty());
          }
        }
      }
    }
  }
}

// The neutral key is used where it is what brings the kept choice back, and only there.
TEST(KeysToReach, UsesTheNeutralKeyWhereTheModuleCopiesOnAnyKey) {
  struct Case {
    const char* module;
    const char* start;
    const char* parameter;
    int32_t target;
    std::vector<int32_t> keys;
  };
  constexpr int32_t U = VEXFX_KEY_UP, D = VEXFX_KEY_DOWN, N = engine::kNeutralKey;
  const Case cases[] = {
      {"time_generator", "UUR", "style", 2, {N}},  // up gives 2 too; the neutral key comes first
      {"time_generator", "UUR", "style", 1, {D}},
      {"time_generator", "UR", "style", 2, {U}},
      {"news_generator", "DDDR", "interval", 7, {N}},
      {"news_generator", "DDDR", "interval", 6, {U}},
      {"news_generator", "DDDR", "interval", 4, {}},
      {"gl_flat_wave", "UUR", "wave", 3, {N}},
      {"gl_flat_wave", "UUR", "wave", 4, {U}},
      // Speed 2 and wave 3 kept, speed 1 drawn: every key brings the kept speed back, so the way that
      // keeps the speed at 1 is six downs, round the seven speeds to 1, with the wave brought back on the way.
      {"gl_flat_wave", "UUDR", "wave", 3, {D, D, D, D, D, D}},
      // The tunnel copies nothing on other codes: the kept direction state 1 needs two ups.
      {"gl_tunnel", "UR", "direction", -1, {U, U}},
      {"gl_tunnel", "DDR", "speed", 4, {D}},
      {"gl_tunnel", "DDR", "speed", 3, {D, D, D, D, D, D, D}},  // the kept index is 3's: once round
      {"converge", "", "speed", 3, {D, D, D, D, D, D, D}},
      {"edge", "UUUR", "level", 0, {D, D}},
  };
  for (const Case& c : cases) {
    const ModuleModel* model = engine::findModuleModel(c.module);
    ASSERT_NE(model, nullptr);
    std::vector<int32_t> keys;
    EXPECT_TRUE(engine::keysToReach(*model, stateAfter(*model, c.start), engine::parameterIndex(*model, c.parameter),
                                    c.target, keys));
    EXPECT_EQ(keys, c.keys) << c.module << " from \"" << c.start << "\" " << c.parameter << " = " << c.target;
  }
}

TEST(KeysToReach, RefusesWhatNoKeyGives) {
  struct Case {
    const char* module;
    int index;
    int32_t target;
  };
  const Case cases[] = {
      {"gl_tunnel", 1, 5},      // not one of the seven speeds
      {"gl_tunnel", 1, 11},     // beyond the largest
      {"gl_tunnel", 0, 0},      // neither direction
      {"edge", 0, 8},           // above the top level
      {"edge", 0, -1},          // below 0
      {"edge", 1, 2},           // no second parameter
      {"edge", -1, 2},          // no parameter at all
      {"raster_scroll", 0, 1},  // the speed starts at 2
      {"smooth", 0, 1},         // the level is always 0
      {"delay", 0, 0},          // no parameters
      {"news_generator", 0, 0},
  };
  for (const Case& c : cases) {
    const ModuleModel* model = engine::findModuleModel(c.module);
    ASSERT_NE(model, nullptr);
    std::vector<int32_t> keys{VEXFX_KEY_UP};
    EXPECT_FALSE(engine::keysToReach(*model, stateAfter(*model, ""), c.index, c.target, keys))
        << c.module << " " << c.index << " " << c.target;
    EXPECT_TRUE(keys.empty());
  }
}

// A value 64 presses away is reached; one 65 presses away is not. (A counting module of the test's own:
// no real module needs more than 7 presses.)
TEST(KeysToReach, StopsAt64Presses) {
  ModuleModel counting = *engine::findModuleModel("raster_scroll");
  counting.parameters[0].minimum = 0;
  counting.parameters[0].maximum = 100;
  counting.parameters[0].value_count = 101;
  counting.atLoad = KeyState{};
  counting.onCreate = [](KeyState&) {};
  counting.onKey = [](KeyState& s, int32_t code) {
    if ((code & 0xFF) == VEXFX_KEY_UP && s.v[0] < 100) ++s.v[0];
  };
  std::vector<int32_t> keys;
  EXPECT_TRUE(engine::keysToReach(counting, KeyState{}, 0, 64, keys));
  EXPECT_EQ(keys, std::vector<int32_t>(64, VEXFX_KEY_UP));
  EXPECT_FALSE(engine::keysToReach(counting, KeyState{}, 0, 65, keys));
  EXPECT_TRUE(keys.empty());
  KeyState near{};
  near.v[0] = 40;
  EXPECT_TRUE(engine::keysToReach(counting, near, 0, 100, keys));
  EXPECT_EQ(keys.size(), 60u);
}

}  // namespace
}  // namespace vexfx::test

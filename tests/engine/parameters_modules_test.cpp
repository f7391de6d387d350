// The parameter table against the real modules, loaded through the test host: a value reached with the
// presses keysToReach chooses, from a state that keys and a new CeateDll have moved, gives frame for frame
// the pictures of the same value reached as a person would press the keys from the start; different
// values give different pictures; and the numbers mean what the table says (speeds, seconds, levels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "tests/core/module_table.h"
#include "tests/engine/key_script.h"
#include "tests/generators/generator_support.h"
#include "tests/support/test_host.h"
#include "vexplatform/calendar.h"

namespace vexfx::test {
namespace {

using engine::KeyState;
using engine::ModuleModel;

// How each module is run: enough frames, far enough apart, for the parameters to show.
struct Scene {
  const char* module;
  int frames;
  uint32_t stepMs;
};

const Scene kScenes[] = {
    {"raster_scroll", 5, 300},
    {"converge", 5, 150},
    {"delay", 12, 60},
    {"edge", 1, 40},
    {"emboss", 1, 40},
    {"smooth", 1, 40},
    {"glass", 1, 40},
    {"gl_tunnel", 4, 150},
    {"gl_flat_wave", 4, 150},
    {"gl_wire_circle", 4, 150},
    {"gl_sphere_rotation", 4, 150},
    {"time_generator", 1, 40},
    {"news_generator", 20, 400},  // 7.6 s: every interval has changed the line at a different frame
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.module; }

// The values a person gets from loading, pressing only up or only down: after 0, 1, 2 ... presses.
struct PersonRoute {
  const char* module;
  const char* parameter;
  std::vector<int32_t> afterUps;
  std::vector<int32_t> afterDowns;
};

const std::vector<PersonRoute> kPersonRoutes = {
    {"raster_scroll", "speed", {2, 3, 4, 5, 6, 7}, {2}},
    {"converge", "speed", {4}, {4, 5, 6, 7, 8, 1, 2, 3}},
    {"converge", "mode", {0, 1}, {0}},
    {"edge", "level", {2, 3, 4, 5, 6, 7}, {2, 1, 0}},
    {"emboss", "level", {2, 3, 4, 5, 6, 7}, {2, 1, 0}},
    {"glass", "level", {2, 3, 4, 5}, {2, 1, 0}},
    {"gl_tunnel", "direction", {1, -1}, {1}},
    {"gl_tunnel", "speed", {1}, {1, 2, 3, 4, 6, 8, 10}},
    {"gl_wire_circle", "direction", {1, -1}, {1}},
    {"gl_wire_circle", "speed", {1}, {1, 2, 3, 4, 6, 8, 10}},
    {"gl_flat_wave", "wave", {1, 2, 3, 4, 5, 6, 7}, {1}},
    {"gl_flat_wave", "speed", {1}, {1, 2, 3, 4, 5, 6, 7}},
    {"gl_sphere_rotation", "axes", {0, 1, 2}, {0}},
    {"gl_sphere_rotation", "speed", {1}, {1, 2, 3, 4, 5, 6, 7}},
    {"time_generator", "style", {0, 1, 2}, {0}},
    {"news_generator", "interval", {4, 3, 2, 1}, {4, 5, 6, 7}},
};

// The key script (letters of key_script.h) a person presses from the start to reach `value`.
bool personScript(const char* module, const char* parameter, int32_t value, std::string& script) {
  for (const PersonRoute& route : kPersonRoutes) {
    if (std::string(route.module) != module || std::string(route.parameter) != parameter) continue;
    for (size_t k = 0; k < route.afterUps.size(); ++k) {
      if (route.afterUps[k] != value) continue;
      script.assign(k, 'U');
      return true;
    }
    for (size_t k = 0; k < route.afterDowns.size(); ++k) {
      if (route.afterDowns[k] != value) continue;
      script.assign(k, 'D');
      return true;
    }
  }
  return false;
}

// What keys and new CeateDll calls have done before the value is set: the kept choices and the values
// drawn part in several of them (time_generator after "DUUR" keeps style 2 and draws 0; gl_tunnel after
// "UDR" keeps the reversed direction state and turns counter-clockwise).
const char* const kDisturbances[] = {"DUUR", "UUDDDR", "UDR", "DUUU"};

// The calendar and the news file the generators read, fixed for the test.
class GeneratorWorld {
 public:
  GeneratorWorld() { workDir_.write("vi_rodo.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n"); }

 private:
  FixedCalendar calendar_{"UTC", 958140189};  // 2000-05-12 14:03:09
  TempWorkDir workDir_;
};

using Frames = std::vector<std::vector<uint16_t>>;

// A fresh load of the module: CeateDll and StreamOutPlay, the script (a new CeateDll for R, followed by
// StreamOutPlay as a host starting again would), the keys, then `frames` frames of the checker pattern
// `stepMs` apart from 1000 ms on.
Frames play(const std::string& module, const std::string& script, const std::vector<int32_t>& keys, int frames,
            uint32_t stepMs) {
  TestHost host(module);
  EXPECT_EQ(host.createAndPlay(), 1) << module;
  for (char letter : script) {
    if (isRecreate(letter)) {
      host.module.ReleaseDll();
      EXPECT_EQ(host.module.CeateDll(), 1) << module;
      host.module.StreamOutPlay();
    } else {
      host.module.OnKeyTrigered(keyCodeOf(letter));
    }
  }
  for (int32_t key : keys) host.module.OnKeyTrigered(key);
  const std::vector<uint16_t> input = checkerFrame(VEX_RGB565);
  Frames out;
  for (int i = 0; i < frames; ++i) {
    host.clock.set(1000 + static_cast<uint32_t>(i) * stepMs);
    host.writeFrame(input);
    host.runFrame();
    out.push_back(host.readFrame());
  }
  host.module.ReleaseDll();
  return out;
}

Frames play(const Scene& scene, const std::string& script, const std::vector<int32_t>& keys = {}) {
  return play(scene.module, script, keys, scene.frames, scene.stepMs);
}

// Where two runs part: "" when they are the same frame for frame.
std::string firstDifference(const Frames& a, const Frames& b) {
  if (a.size() != b.size()) return "different frame counts";
  for (size_t f = 0; f < a.size(); ++f) {
    for (size_t i = 0; i < a[f].size(); ++i) {
      if (a[f][i] != b[f][i]) {
        return "frame " + std::to_string(f) + " pixel (" + std::to_string(i % 320) + ", " + std::to_string(i / 320) +
               ")";
      }
    }
  }
  return "";
}

// The presses the model chooses to take `state` to every parameter at its default except `index` at
// `value`; false if it finds none.
bool keysToSet(const ModuleModel& model, KeyState state, int index, int32_t value, std::vector<int32_t>& keys) {
  keys.clear();
  const int count = static_cast<int>(model.parameters.size());
  std::vector<int> order;  // the others first, the one under test last
  for (int j = 0; j < count; ++j) {
    if (j != index) order.push_back(j);
  }
  order.push_back(index);
  auto wanted = [&](int j) { return j == index ? value : model.parameters[j].default_value; };
  for (int j : order) {
    std::vector<int32_t> step;
    if (!engine::keysToReach(model, state, j, wanted(j), step)) return false;
    for (int32_t key : step) model.onKey(state, key);
    keys.insert(keys.end(), step.begin(), step.end());
  }
  for (int j = 0; j < count; ++j) {
    if (model.value(state, j) != wanted(j)) return false;
  }
  return true;
}

std::string keyNames(const std::vector<int32_t>& keys) {
  std::string names;
  for (int32_t key : keys) names += key == VEXFX_KEY_UP ? 'U' : key == VEXFX_KEY_DOWN ? 'D' : 'N';
  return names;
}

class ModelAgainstModule : public ::testing::TestWithParam<Scene> {
 protected:
  GeneratorWorld world_;
};

TEST(ModelCoverage, EveryModuleHasAScene) {
  for (const ModuleModel& model : engine::allModuleModels()) {
    bool found = false;
    for (const Scene& scene : kScenes) found |= std::string(scene.module) == model.name;
    EXPECT_TRUE(found) << model.name;
  }
  for (const ModuleFacts& facts : allModules()) EXPECT_NE(engine::findModuleModel(facts.file), nullptr) << facts.file;
}

// Every visible value: the model's presses from each disturbed state give the person's pictures.
TEST_P(ModelAgainstModule, TheModelsPressesGiveThePersonsPictures) {
  const Scene& scene = GetParam();
  const ModuleModel* model = engine::findModuleModel(scene.module);
  ASSERT_NE(model, nullptr);
  const Frames untouched = play(scene, "");
  bool anyVisible = false;
  for (size_t i = 0; i < model->parameters.size(); ++i) {
    const vexfx_parameter_info& p = model->parameters[i];
    if (p.visible == 0) continue;
    anyVisible = true;
    std::map<int32_t, Frames> byValue;
    for (int32_t value = p.minimum; value <= p.maximum; ++value) {
      if (!engine::parameterTakes(p, value)) continue;
      SCOPED_TRACE(std::string(p.name) + " = " + std::to_string(value));
      std::string person;
      ASSERT_TRUE(personScript(scene.module, p.name, value, person)) << "no person's route in the test's table";
      // The table of person's routes and the model agree on what the presses give.
      ASSERT_EQ(model->value(stateAfter(*model, person), static_cast<int>(i)), value);
      const Frames expected = play(scene, person);
      for (const char* disturbance : kDisturbances) {
        std::vector<int32_t> keys;
        ASSERT_TRUE(keysToSet(*model, stateAfter(*model, disturbance), static_cast<int>(i), value, keys))
            << "after " << disturbance;
        EXPECT_EQ(firstDifference(play(scene, disturbance, keys), expected), "")
            << "after \"" << disturbance << "\" the model pressed \"" << keyNames(keys) << "\"";
      }
      byValue[value] = expected;
    }
    // The picture depends on the parameter: no two values look alike.
    for (auto a = byValue.begin(); a != byValue.end(); ++a) {
      for (auto b = std::next(a); b != byValue.end(); ++b) {
        EXPECT_NE(firstDifference(a->second, b->second), "") << p.name << " " << a->first << " and " << b->first;
      }
    }
  }
  if (!anyVisible) {
    // Nothing visible to set: no key and no new CeateDll changes the picture.
    for (const char* disturbance : kDisturbances) {
      EXPECT_EQ(firstDifference(play(scene, disturbance), untouched), "") << "after " << disturbance;
    }
    EXPECT_EQ(firstDifference(play(scene, "UUUUUUUUDDDDDDDDDDDDDD"), untouched), "");
  }
}

// The script a person presses from the start to reach all of `values` at once: the ups of the parameter
// the up arrow moves, then the downs of the one the down arrow moves (no module has two parameters on
// one arrow). Hidden parameters are left out: nothing shows them.
bool personScript(const ModuleModel& model, const std::vector<int32_t>& values, std::string& script) {
  std::string ups, downs;
  for (size_t i = 0; i < model.parameters.size(); ++i) {
    const vexfx_parameter_info& p = model.parameters[i];
    if (p.visible == 0) continue;
    std::string one;
    if (!personScript(model.name, p.name, values[i], one)) return false;
    if (one.empty()) continue;
    std::string& arrow = one[0] == 'U' ? ups : downs;
    if (!arrow.empty()) return false;
    arrow = one;
  }
  script = ups + downs;
  return true;
}

// Keys of every kind (the neutral key, codes with a high byte, a code that is no arrow) and new CeateDll
// calls in between: the values the model says the module has reached are the ones it shows.
const char* const kFreeScripts[] = {"UURN", "DUURk", "UDRNU", "DDRd", "URkD", "uUUUDDDRN", "DDDDDDDDUUUUUUR"};

TEST_P(ModelAgainstModule, TheModelsValuesAreWhatThePictureShows) {
  const Scene& scene = GetParam();
  const ModuleModel* model = engine::findModuleModel(scene.module);
  ASSERT_NE(model, nullptr);
  for (const char* script : kFreeScripts) {
    const KeyState state = stateAfter(*model, script);
    std::vector<int32_t> values;
    for (size_t i = 0; i < model->parameters.size(); ++i) values.push_back(model->value(state, static_cast<int>(i)));
    std::string person;
    ASSERT_TRUE(personScript(*model, values, person)) << "after " << script;
    EXPECT_EQ(firstDifference(play(scene, script), play(scene, person)), "")
        << "after \"" << script << "\" the model expected what \"" << person << "\" shows";
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModelAgainstModule, ::testing::ValuesIn(kScenes),
                         [](const auto& scene) { return std::string(scene.param.module); });

// ---- what the numbers mean ---------------------------------------------------------------------------

// A speed is a factor on the clock: speed s with frames 840 / s ms apart moves every module exactly as
// far per frame as speed 1 (or the slowest) with its own frames, so the pictures are the same. A wrong
// entry in a speed table moves the picture by another amount.
TEST(ParameterMeaning, SpeedsAreFactorsOnTheClock) {
  GeneratorWorld world;
  for (const ModuleModel& model : engine::allModuleModels()) {
    const int index = engine::parameterIndex(model, "speed");
    if (index < 0) continue;
    SCOPED_TRACE(model.name);
    const vexfx_parameter_info& p = model.parameters[index];
    std::string slowest;
    ASSERT_TRUE(personScript(model.name, "speed", p.minimum, slowest));
    const auto keysOf = [](const std::string& script) {
      std::vector<int32_t> keys;
      for (char letter : script) keys.push_back(keyCodeOf(letter));
      return keys;
    };
    const Frames reference = play(model.name, "", keysOf(slowest), 4, 840 / static_cast<uint32_t>(p.minimum));
    for (int32_t speed = p.minimum + 1; speed <= p.maximum; ++speed) {
      if (!engine::parameterTakes(p, speed)) continue;
      std::string person;
      ASSERT_TRUE(personScript(model.name, "speed", speed, person));
      ASSERT_EQ(840 % speed, 0);
      EXPECT_EQ(firstDifference(play(model.name, "", keysOf(person), 4, 840 / static_cast<uint32_t>(speed)), reference),
                "")
          << "speed " << speed;
    }
  }
}

// The News Generator's interval in seconds: with frames 100 ms apart the first line gives way at the
// first frame more than interval x 1000 ms after the first.
TEST(ParameterMeaning, TheIntervalIsSecondsPerLine) {
  GeneratorWorld world;
  const ModuleModel* model = engine::findModuleModel("news_generator");
  ASSERT_NE(model, nullptr);
  for (int32_t seconds = 1; seconds <= 7; ++seconds) {
    std::vector<int32_t> keys;
    ASSERT_TRUE(engine::keysToReach(*model, stateAfter(*model, ""), 0, seconds, keys));
    const int frames = 10 * seconds + 2;
    const Frames run = play("news_generator", "", keys, frames, 100);
    EXPECT_EQ(firstDifference(Frames(run.begin() + 1, run.begin() + 10 * seconds + 1),
                              Frames(static_cast<size_t>(10 * seconds), run[0])),
              "")
        << seconds << " s";
    EXPECT_NE(firstDifference({run[static_cast<size_t>(10 * seconds + 1)]}, {run[0]}), "") << seconds << " s";
  }
}

// The Time Generator's styles: 0 and 1 at the bottom, 0 from x 4 and 1 from x 24, 2 at the top left.
TEST(ParameterMeaning, ClockStylesDrawWhereTheyAreSaidTo) {
  GeneratorWorld world;
  const ModuleModel* model = engine::findModuleModel("time_generator");
  ASSERT_NE(model, nullptr);
  InkBox boxes[3];
  for (int32_t style = 0; style < 3; ++style) {
    std::vector<int32_t> keys;
    ASSERT_TRUE(engine::keysToReach(*model, stateAfter(*model, "UUR"), 0, style, keys));
    boxes[style] = inkOf(play("time_generator", "UUR", keys, 1, 40)[0]);
    ASSERT_GT(boxes[style].count, 0) << "style " << style;
  }
  EXPECT_GE(boxes[0].top, 210);
  EXPECT_LT(boxes[0].left, 14);
  EXPECT_GE(boxes[1].top, 210);
  EXPECT_GE(boxes[1].left, 24);
  EXPECT_LT(boxes[2].bottom, 40);
  EXPECT_LT(boxes[2].left, 14);
}

// A grey pixel of grey level g (0 .. 30): all three channels g + 1, since 255 x c >> 8 is c - 1.
uint16_t greyPixel(uint32_t g) { return packPixel(VEX_RGB565, g + 1, g + 1, g + 1); }

// One frame of `input` through the filter at the level keysToReach reaches after "UUUR".
std::vector<uint16_t> filtered(const char* module, int32_t level, const std::vector<uint16_t>& input) {
  const ModuleModel* model = engine::findModuleModel(module);
  std::vector<int32_t> keys;
  EXPECT_TRUE(engine::keysToReach(*model, stateAfter(*model, "UUUR"), 0, level, keys));
  TestHost host(module);
  EXPECT_EQ(host.createAndPlay(), 1);
  for (char letter : std::string("UUU")) host.module.OnKeyTrigered(keyCodeOf(letter));
  host.module.ReleaseDll();
  EXPECT_EQ(host.module.CeateDll(), 1);
  for (int32_t key : keys) host.module.OnKeyTrigered(key);
  host.writeFrame(input);
  host.runFrame();
  const std::vector<uint16_t> out = host.readFrame();
  host.module.ReleaseDll();
  return out;
}

// Edge's threshold is 2 x level: on a grey field, a pixel one grey step e brighter makes its four
// neighbours' kernel e, so they turn white exactly when e > 2 x level. Steps e = 1 .. 15 side by side
// leave 4 x (15 - 2 x level) white pixels.
TEST(ParameterMeaning, EdgeLevelsAreHalfTheThreshold) {
  std::vector<uint16_t> input(320 * 240, greyPixel(10));
  for (uint32_t e = 1; e <= 15; ++e) input[100 * 320 + 16 * e + 1] = greyPixel(10 + e);
  for (int32_t level = 0; level <= 7; ++level) {
    const auto out = filtered("edge", level, input);
    const auto white = std::count(out.begin(), out.end(), 0xFFFF);
    EXPECT_EQ(white, 4 * (15 - 2 * level)) << "level " << level;
  }
}

// Emboss's base grey is 4 x level: a flat frame comes out that grey inside the border.
TEST(ParameterMeaning, EmbossLevelsAreAQuarterOfTheBaseGrey) {
  const std::vector<uint16_t> input(320 * 240, greyPixel(17));
  for (int32_t level = 0; level <= 7; ++level) {
    const auto v = static_cast<uint16_t>(4 * level);
    const uint16_t grey = static_cast<uint16_t>((v << 11) | (v << 6) | v);  // RGB565: green is 2 x v
    EXPECT_EQ(filtered("emboss", level, input)[120 * 320 + 160], grey) << "level " << level;
  }
}

// Glass's tiles are 2 << level pixels square: the top left pixel goes to the far corner of its tile.
TEST(ParameterMeaning, GlassLevelsGiveTheTileSide) {
  std::vector<uint16_t> input(320 * 240, 0x1234);
  input[0] = 0xF800;
  for (int32_t level = 0; level <= 5; ++level) {
    const int side = 2 << level;
    const auto out = filtered("glass", level, input);
    EXPECT_EQ(out[static_cast<size_t>((side - 1) * 320 + side - 1)], 0xF800) << "level " << level;
  }
}

// The funnel's direction -1 turns the other way: 100 ms at speed 1 back from 0 (5 steps, to 1019) is the
// position 20 380 ms forwards reach.
TEST(ParameterMeaning, DirectionMinusOneTurnsBack) {
  for (const char* module : {"gl_tunnel", "gl_wire_circle"}) {
    const ModuleModel* model = engine::findModuleModel(module);
    ASSERT_NE(model, nullptr);
    std::vector<int32_t> back;
    ASSERT_TRUE(engine::keysToReach(*model, stateAfter(*model, ""), 0, -1, back));
    const Frames backwards = play(module, "", back, 2, 100);
    const Frames forwards = play(module, "", {}, 2, 20380);
    EXPECT_EQ(firstDifference({backwards[1]}, {forwards[1]}), "") << module;
    EXPECT_NE(firstDifference({backwards[1]}, {backwards[0]}), "") << module;
  }
}

}  // namespace
}  // namespace vexfx::test

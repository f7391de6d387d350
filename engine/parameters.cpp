// The thirteen modules' key handling, each a mirror of the module's own OnKeyTrigered, CeateDll and the
// state that outlives ReleaseDll. The numbers below are the modules' own: ranges, tables, what cycles and
// what stops at an end.
#include "engine/parameters.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace vexfx::engine {

bool operator==(const KeyState& a, const KeyState& b) { return std::memcmp(a.v, b.v, sizeof a.v) == 0; }

namespace {

// Only the low byte of a key code counts: 456 is the up arrow (200 + 256).
bool isUp(int32_t keyCode) { return (keyCode & 0xFF) == VEXFX_KEY_UP; }
bool isDown(int32_t keyCode) { return (keyCode & 0xFF) == VEXFX_KEY_DOWN; }

void nothing(KeyState&) {}
void noKeys(KeyState&, int32_t) {}
int32_t slotValue(const KeyState& state, int index) { return state.v[index]; }

// ---- raster_scroll --------------------------------------------------------------------------------
// v[0] speed, 2 .. 7. The effect object is made at the first CeateDll and kept for the whole load, so
// the speed survives ReleaseDll and a new CeateDll.
void rasterScrollKey(KeyState& s, int32_t code) {
  if (isUp(code) && s.v[0] < 7) ++s.v[0];
  if (isDown(code) && s.v[0] > 2) --s.v[0];
}

// ---- converge ---------------------------------------------------------------------------------------
// v[0] speed 1 .. 8, v[1] copyMode 0 .. 1; plain module-wide variables that nothing resets.
constexpr const char* kCopyModeNames[] = {"screen blend", "replace"};
void convergeKey(KeyState& s, int32_t code) {
  if (isUp(code)) s.v[1] = s.v[1] == 0 ? 1 : 0;
  if (isDown(code)) s.v[0] = s.v[0] >= 8 ? 1 : s.v[0] + 1;  // 4, 5, .. 8, 1, 2, ..
}

// ---- edge, emboss, smooth, glass ----------------------------------------------------------------------
// v[0] level. ReleaseDll destroys the filter object and CeateDll makes a new one at level 2.
template <int32_t kMaxLevel>
void filterKey(KeyState& s, int32_t code) {
  if (isUp(code) && s.v[0] < kMaxLevel) ++s.v[0];
  if (isDown(code) && s.v[0] > 0) --s.v[0];
}
void filterCreate(KeyState& s) { s.v[0] = 2; }
// Smooth's filter sets no level: it stays at the 0 every filter object starts from, and with an upper
// bound of 0 neither key can move it.
void smoothCreate(KeyState& s) { s.v[0] = 0; }
constexpr const char* kGlassTileNames[] = {"2 x 2", "4 x 4", "8 x 8", "16 x 16", "32 x 32", "64 x 64"};

// ---- gl_tunnel, gl_wire_circle --------------------------------------------------------------------------
// v[0] directionState 0 .. 1 and v[1] speedIndex 0 .. 6: the module-wide key state, kept for the whole
// load. v[2] direction +1 / -1 and v[3] speed: the mesh's settings, what is drawn; a new CeateDll makes
// a new mesh at +1 and 1. Up toggles directionState and derives the direction from it, so after a new
// CeateDll with directionState 1 the first up leaves the turn counter-clockwise.
constexpr int32_t kTurnSpeeds[] = {1, 2, 3, 4, 6, 8, 10};
constexpr int32_t kTurnDirections[] = {-1, 1};
constexpr const char* kTurnDirectionNames[] = {"clockwise", "counter-clockwise"};
void turnCreate(KeyState& s) {
  s.v[2] = 1;
  s.v[3] = 1;
}
void turnKey(KeyState& s, int32_t code) {
  if (isUp(code)) {
    s.v[0] = s.v[0] > 0 ? 0 : s.v[0] + 1;
    s.v[2] = s.v[0] == 1 ? -1 : 1;
  }
  if (isDown(code)) {
    s.v[1] = s.v[1] > 5 ? 0 : s.v[1] + 1;
    s.v[3] = kTurnSpeeds[s.v[1]];
  }
}
int32_t turnValue(const KeyState& s, int index) { return index == 0 ? s.v[2] : s.v[3]; }

// ---- gl_flat_wave -----------------------------------------------------------------------------------
// v[0] speedSetting 1 .. 7, v[1] waveIndex 0 .. 6: the key state, kept for the whole load (the wave
// table gives spacing = amplitude = waveIndex + 1). v[2] the mesh's speed, v[3] the mesh's spacing and
// amplitude (always equal): what is drawn; a new mesh starts at 1 and 1, and every key code, arrows and
// others alike, copies the key settings into it.
void flatWaveCreate(KeyState& s) {
  s.v[2] = 1;
  s.v[3] = 1;
}
void flatWaveKey(KeyState& s, int32_t code) {
  if (isUp(code)) s.v[1] = s.v[1] > 5 ? 0 : s.v[1] + 1;
  if (isDown(code)) s.v[0] = s.v[0] > 6 ? 1 : s.v[0] + 1;
  s.v[2] = s.v[0];
  s.v[3] = s.v[1] + 1;
}
int32_t flatWaveValue(const KeyState& s, int index) { return index == 0 ? s.v[3] : s.v[2]; }

// ---- gl_sphere_rotation -----------------------------------------------------------------------------
// v[0] axisMode 0 .. 2 and v[1] speedIndex 0 .. 6: the key state, kept for the whole load. v[2] the
// mesh's axes (as an axisMode: 0 x, 1 y, 2 both) and v[3] its speed: what is drawn; a new mesh turns
// about x at speed 1.
constexpr const char* kAxesNames[] = {"x", "y", "x and y"};
void sphereCreate(KeyState& s) {
  s.v[2] = 0;
  s.v[3] = 1;
}
void sphereKey(KeyState& s, int32_t code) {
  if (isUp(code)) {
    s.v[0] = s.v[0] > 1 ? 0 : s.v[0] + 1;
    s.v[2] = s.v[0];
  }
  if (isDown(code)) {
    s.v[1] = s.v[1] > 5 ? 0 : s.v[1] + 1;
    s.v[3] = s.v[1] + 1;
  }
}
int32_t sphereValue(const KeyState& s, int index) { return index == 0 ? s.v[2] : s.v[3]; }

// ---- time_generator ---------------------------------------------------------------------------------
// v[0] selectedStyle 0 .. 2, kept for the whole load; v[1] the generator's style, what is drawn: 0 at
// every CeateDll, and set to selectedStyle by every key code.
constexpr const char* kStyleNames[] = {"Japanese date and time", "date and time", "hours and minutes"};
void timeCreate(KeyState& s) { s.v[1] = 0; }
void timeKey(KeyState& s, int32_t code) {
  if (isUp(code) && s.v[0] < 2) ++s.v[0];
  if (isDown(code) && s.v[0] > 0) --s.v[0];
  s.v[1] = s.v[0];
}

// ---- news_generator ---------------------------------------------------------------------------------
// v[0] selectedInterval 1 .. 7 seconds, kept for the whole load; v[1] the generator's interval, what
// the ticker runs on: 4 at every CeateDll, and set to selectedInterval by every key code. Up shortens.
void newsCreate(KeyState& s) { s.v[1] = 4; }
void newsKey(KeyState& s, int32_t code) {
  if (isUp(code) && s.v[0] > 1) --s.v[0];
  if (isDown(code) && s.v[0] < 7) ++s.v[0];
  s.v[1] = s.v[0];
}

int32_t secondSlot(const KeyState& s, int) { return s.v[1]; }

// A parameter that takes every value from minimum to maximum. The texts are literals whose length the
// compiler checks against the fields of vexfx_parameter_info.
template <size_t kName, size_t kLabel, size_t kDescription>
vexfx_parameter_info range(const char (&name)[kName], const char (&label)[kLabel],
                           const char (&description)[kDescription], int32_t minimum, int32_t maximum,
                           int32_t defaultValue, bool wraps, const char* const* valueNames = nullptr) {
  vexfx_parameter_info info{};
  static_assert(kName <= sizeof info.name && kLabel <= sizeof info.label && kDescription <= sizeof info.description);
  std::memcpy(info.name, name, kName);
  std::memcpy(info.label, label, kLabel);
  std::memcpy(info.description, description, kDescription);
  info.minimum = minimum;
  info.maximum = maximum;
  info.default_value = defaultValue;
  info.wraps = wraps ? 1 : 0;
  info.value_count = maximum - minimum + 1;
  info.value_names = valueNames;
  info.values = nullptr;
  info.visible = 1;
  return info;
}

// A parameter that takes only the listed values, in ascending order.
template <size_t kName, size_t kLabel, size_t kDescription, size_t kCount>
vexfx_parameter_info listed(const char (&name)[kName], const char (&label)[kLabel],
                            const char (&description)[kDescription], const int32_t (&values)[kCount],
                            int32_t defaultValue, bool wraps, const char* const* valueNames = nullptr) {
  vexfx_parameter_info info =
      range(name, label, description, values[0], values[kCount - 1], defaultValue, wraps, valueNames);
  info.value_count = static_cast<int32_t>(kCount);
  info.values = values;
  return info;
}

vexfx_parameter_info hidden(vexfx_parameter_info info) {
  info.visible = 0;
  return info;
}

constexpr char kTurnDirectionText[] =
    "The way the funnel turns as the camera sees it. Up reverses it. A newly created effect turns "
    "counter-clockwise, and the first up then keeps it so when the turn was reversed before.";
constexpr char kTurnSpeedText[] =
    "Turn speed, one of 1, 2, 3, 4, 6, 8, 10; at 1 a turn takes at least 20 s. Down takes the next, from 10 "
    "back to 1. A newly created effect turns at 1 and the next down goes on from the speed chosen before.";

// gl_tunnel and gl_wire_circle turn the same funnel with the same keys; only what they draw differs.
ModuleModel turnModel(const char* name, const char* description) {
  return ModuleModel{
      name,
      description,
      VEXFX_KIND_EFFECT,
      /*gl=*/true,
      /*nativeSize=*/false,
      {listed("direction", "Turn direction", kTurnDirectionText, kTurnDirections, 1, true, kTurnDirectionNames),
       listed("speed", "Turn speed", kTurnSpeedText, kTurnSpeeds, 1, true)},
      KeyState{{0, 0, 1, 1}},
      turnCreate,
      turnKey,
      turnValue};
}

std::vector<ModuleModel> buildModels() {
  std::vector<ModuleModel> models;
  models.push_back(ModuleModel{
      "raster_scroll",
      "Shifts each line of the picture sideways along a sine wave that swells and fades, and screen-blends "
      "the rippled copy over the picture. Up and down set the speed of the wave.",
      VEXFX_KIND_EFFECT,
      /*gl=*/false,
      /*nativeSize=*/false,
      {range("speed", "Wave speed",
             "How fast the wave swells and fades: one cycle takes 48 s at 2 and about 14 s at 7. Up raises it "
             "by one and down lowers it, both stopping at the ends. It is kept when the effect is created again.",
             2, 7, 2, false)},
      KeyState{{2}},
      nothing,
      rasterScrollKey,
      slotValue});

  models.push_back(ModuleModel{
      "converge",
      "Lays three ever smaller copies of the picture (3/4, 1/2 and 1/4 of its size) over it, nested about "
      "the centre and swaying on two sine waves. Up switches how the copies are laid; down steps the speed.",
      VEXFX_KIND_EFFECT,
      /*gl=*/false,
      /*nativeSize=*/false,
      {range("speed", "Sway speed",
             "How fast the copies sway, 1 to 8. Down raises it by one, from 8 back to 1; up does not change "
             "it. It is kept for as long as the module is loaded.",
             1, 8, 4, true),
       range("mode", "Copy mode",
             "How the copies are laid over the picture: 0 screen-blends them, 1 pastes them over it. Up "
             "switches between the two; down does not change it.",
             0, 1, 0, true, kCopyModeNames)},
      KeyState{{4, 0}},
      nothing,
      convergeKey,
      slotValue});

  models.push_back(ModuleModel{
      "delay",
      "Shows a 3 x 3 mosaic: the live picture in the centre tile, and around it the picture as it was one to "
      "eight steps earlier, a step every tenth of a second or more. The keys change nothing.",
      VEXFX_KIND_EFFECT,
      /*gl=*/false,
      /*nativeSize=*/false,
      {},
      KeyState{},
      nothing,
      noKeys,
      slotValue});

  models.push_back(ModuleModel{
      "edge",
      "Turns the picture into a black-and-white edge drawing: a pixel turns white where it is darker than "
      "its four neighbours by more than a threshold. Up raises the threshold (fewer edges), down lowers it.",
      VEXFX_KIND_EFFECT,
      /*gl=*/false,
      /*nativeSize=*/true,
      {range("level", "Threshold level",
             "The threshold is twice the level, 0 to 14 on grey levels of 0 to 30. Up raises it by one and down "
             "lowers it, both stopping at the ends. A newly created effect starts at 2.",
             0, 7, 2, false)},
      KeyState{{2}},
      filterCreate,
      filterKey<7>,
      slotValue});

  models.push_back(ModuleModel{
      "emboss",
      "Shows the picture as a grey relief: flat areas take a base grey, edges where it gets brighter to the "
      "right or downwards turn light, the others dark. Up makes the relief lighter, down darker.",
      VEXFX_KIND_EFFECT,
      /*gl=*/false,
      /*nativeSize=*/true,
      {range("level", "Brightness level",
             "The base grey is four times the level, from 0 (black) to 28 of 31. Up raises it by one and down "
             "lowers it, both stopping at the ends. A newly created effect starts at 2.",
             0, 7, 2, false)},
      KeyState{{2}},
      filterCreate,
      filterKey<7>,
      slotValue});

  models.push_back(
      ModuleModel{"smooth",
                  "Softens the picture: each pixel becomes the mean of itself, its left and right neighbours and the "
                  "pixel above it. It has no setting; the keys change nothing.",
                  VEXFX_KIND_EFFECT,
                  /*gl=*/false,
                  /*nativeSize=*/true,
                  {hidden(range("level", "Level (no effect)",
                                "The filter's level, which no key moves and the picture does not depend on: always 0.",
                                0, 0, 0, false))},
                  KeyState{{0}},
                  smoothCreate,
                  filterKey<0>,
                  slotValue});

  models.push_back(ModuleModel{
      "glass",
      "Cuts the picture into square tiles and turns each by half a turn, so that each shows its part upside "
      "down and mirrored. Up makes the tiles larger, down smaller.",
      VEXFX_KIND_EFFECT,
      /*gl=*/false,
      /*nativeSize=*/false,  // its tile counts are those of a 320 x 240 frame
      {range("level", "Tile size level",
             "The tiles are 2 << level pixels square, 2 to 64. Up raises the level by one and down lowers it, "
             "both stopping at the ends. A newly created effect starts at 2 (8 x 8).",
             0, 5, 2, false, kGlassTileNames)},
      KeyState{{2}},
      filterCreate,
      filterKey<5>,
      slotValue});

  models.push_back(
      turnModel("gl_tunnel",
                "Wraps the picture around the inside of a funnel that narrows to a point in the distance and turns "
                "about its axis. Up reverses the turn; down steps through seven speeds."));

  models.push_back(ModuleModel{
      "gl_flat_wave",
      "Shows the picture on an upright sheet whose rows are pushed sideways along a sine wave travelling up "
      "the picture. Up steps through seven ever closer and stronger waves; down through seven speeds.",
      VEXFX_KIND_EFFECT,
      /*gl=*/true,
      /*nativeSize=*/false,
      {range("wave", "Wave shape",
             "Spacing and strength of the wave, 1 to 7: at 1 a wave spans two picture heights and moves rows "
             "by 4 pixels, at 7 73 pixels and 28. Up takes the next, from 7 back to 1. A newly created effect "
             "starts at 1 until any key brings back the choice.",
             1, 7, 1, true),
       range("speed", "Wave speed",
             "How fast the wave travels up, 1 to 7; at 1 a wave passes in about 2.6 s. Down takes the next, "
             "from 7 back to 1. A newly created effect starts at 1 until any key brings back the choice.",
             1, 7, 1, true)},
      KeyState{{1, 0, 1, 1}},
      flatWaveCreate,
      flatWaveKey,
      flatWaveValue});

  models.push_back(
      turnModel("gl_wire_circle",
                "Draws the tunnel's funnel as a wire frame coloured by the picture, on black, turning about its axis. "
                "Up reverses the turn; down steps through seven speeds."));

  models.push_back(ModuleModel{
      "gl_sphere_rotation",
      "Maps the picture onto a solid sphere, on black, that turns about the x axis, the y axis or both. Up "
      "steps through the three choices of axes; down through seven speeds.",
      VEXFX_KIND_EFFECT,
      /*gl=*/true,
      /*nativeSize=*/false,
      {range("axes", "Turn axes",
             "The axes the sphere turns about: 0 the x axis, 1 the y axis, 2 both. Up takes the next, from 2 "
             "back to 0. A newly created effect turns about x and the next up goes on from the choice before.",
             0, 2, 0, true, kAxesNames),
       range("speed", "Turn speed",
             "Turn speed, 1 to 7; at 1 a turn takes about 10 s. Down takes the next, from 7 back to 1. A newly "
             "created effect turns at 1 and the next down goes on from the speed chosen before.",
             1, 7, 1, true)},
      KeyState{{0, 0, 0, 1}},
      sphereCreate,
      sphereKey,
      sphereValue});

  models.push_back(ModuleModel{
      "time_generator",
      "Draws the local date and time on black in one of three styles: in Japanese or in English at the "
      "bottom, or the hours and minutes at the top left. Up and down choose the style.",
      VEXFX_KIND_GENERATOR,
      /*gl=*/false,
      /*nativeSize=*/false,
      {range("style", "Clock style",
             "0: Japanese date and time, 1: English date and time, both at the bottom; 2: hours and minutes at "
             "the top left. Up raises, down lowers, stopping at the ends. A newly created clock draws 0 until "
             "the next key.",
             0, 2, 0, false, kStyleNames)},
      KeyState{{0, 0}},
      timeCreate,
      timeKey,
      secondSlot});

  models.push_back(ModuleModel{
      "news_generator",
      "A news ticker: shows the lines of vi_rodo.txt one at a time at the top of a black frame, going on to "
      "the next every few seconds. Up shortens the interval, down lengthens it.",
      VEXFX_KIND_GENERATOR,
      /*gl=*/false,
      /*nativeSize=*/false,
      {range("interval", "Seconds per line",
             "How many seconds each line is shown, 1 to 7. Up shortens it by one and down lengthens it, both "
             "stopping at the ends. A newly created ticker waits 4 seconds until the next key.",
             1, 7, 4, false)},
      KeyState{{4, 4}},
      newsCreate,
      newsKey,
      secondSlot,
      /*readsNewsFile=*/true});
  return models;
}

struct StateLess {
  bool operator()(const KeyState& a, const KeyState& b) const { return std::memcmp(a.v, b.v, sizeof a.v) < 0; }
};

constexpr int kMaxPresses = 64;
// The neutral key first: where it gives the same as an arrow, it is the press that moves no choice.
constexpr int32_t kSearchKeys[] = {kNeutralKey, VEXFX_KEY_UP, VEXFX_KEY_DOWN};

}  // namespace

const std::vector<ModuleModel>& allModuleModels() {
  static const std::vector<ModuleModel> models = buildModels();
  return models;
}

const ModuleModel* findModuleModel(const std::string& name) {
  for (const ModuleModel& model : allModuleModels()) {
    if (name == model.name) return &model;
  }
  return nullptr;
}

int parameterIndex(const ModuleModel& model, const std::string& name) {
  for (size_t i = 0; i < model.parameters.size(); ++i) {
    if (name == model.parameters[i].name) return static_cast<int>(i);
  }
  return -1;
}

bool parameterTakes(const vexfx_parameter_info& parameter, int32_t value) {
  if (value < parameter.minimum || value > parameter.maximum) return false;
  if (parameter.values == nullptr) return true;
  return std::find(parameter.values, parameter.values + parameter.value_count, value) !=
         parameter.values + parameter.value_count;
}

bool keysToReach(const ModuleModel& model, const KeyState& state, int index, int32_t target,
                 std::vector<int32_t>& keys) {
  keys.clear();
  const int count = static_cast<int>(model.parameters.size());
  if (index < 0 || index >= count || !parameterTakes(model.parameters[index], target)) return false;

  // Breadth first over the states the keys reach: every state is first met at its fewest presses, and
  // how many other parameters it changes depends on the state alone, so the first state met with the
  // fewest changes is the answer. The states of a module are few (at most a few hundred).
  struct Node {
    KeyState state;
    int parent;
    int32_t key;
    int presses;
  };
  std::vector<Node> nodes{{state, -1, 0, 0}};
  std::map<KeyState, int, StateLess> seen{{state, 0}};
  auto changes = [&](const KeyState& s) {
    int changed = 0;
    for (int i = 0; i < count; ++i) {
      if (i != index && model.value(s, i) != model.value(state, i)) ++changed;
    }
    return changed;
  };
  int best = -1;
  int bestChanges = 0;
  for (size_t at = 0; at < nodes.size(); ++at) {
    const Node node = nodes[at];
    if (model.value(node.state, index) == target) {
      const int changed = changes(node.state);
      if (best < 0 || changed < bestChanges) {
        best = static_cast<int>(at);
        bestChanges = changed;
        if (changed == 0) break;
      }
    }
    if (node.presses == kMaxPresses) continue;
    for (int32_t key : kSearchKeys) {
      KeyState next = node.state;
      model.onKey(next, key);
      if (seen.emplace(next, static_cast<int>(nodes.size())).second) {
        nodes.push_back(Node{next, static_cast<int>(at), key, node.presses + 1});
      }
    }
  }
  if (best < 0) return false;
  for (int at = best; nodes[at].parent >= 0; at = nodes[at].parent) keys.push_back(nodes[at].key);
  std::reverse(keys.begin(), keys.end());
  return true;
}

}  // namespace vexfx::engine

// vexfx-obs inside the real libobs: the filters' pictures against the engine's own result on the same
// picture, hotkeys, separate state per filter, GL modules, the generators, lifetimes and bad input.
#include <dirent.h>
#include <gtest/gtest.h>
#include <obs.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/adapters/obs/obs_world.h"
#include "tests/support/picture.h"
#include "vexfx/vexfx.h"

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

// A picture with smooth ramps, hard block edges and a few thin lines, in full 8-bit colours (not only
// the 16-bit-representable ones, so the engine's conversions take part).
Picture testPicture(uint32_t width, uint32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * width + x) * 3];
      const uint32_t fx = x * 320 / width, fy = y * 240 / height;  // the same pattern at any size
      const bool block = ((fx / 20) + (fy / 20)) % 2 == 0;
      p[0] = static_cast<uint8_t>(fx * 255 / 319);
      p[1] = static_cast<uint8_t>(block ? 230 - fy / 2 : 40 + fy / 3);
      p[2] = static_cast<uint8_t>((fx + 2 * fy) % 256);
      if (fx % 53 == 7 || fy % 41 == 5) p[0] = p[1] = p[2] = 250;
    }
  }
  return picture;
}

fs::path testFolder() {
  const fs::path folder = fs::temp_directory_path() / ("vexfx-obs-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  return folder;
}

struct EngineRun {
  const char* module;
  std::vector<int32_t> keys;
  bool nativeSize = false;
  int64_t timestampMs = 0;
  std::string newsFile;
};

// The engine's own result for `run` on `input` (or on nothing, for a generator), as a picture of
// outWidth x outHeight.
Bgra engineResult(const EngineRun& run, const Bgra* input, int outWidth, int outHeight) {
  vexfx_options options;
  vexfx_options_init(&options);
  options.native_size = run.nativeSize ? 1 : 0;
  if (!run.newsFile.empty()) options.news_file = run.newsFile.c_str();
  vexfx_instance instance = 0;
  EXPECT_EQ(vexfx_open(&run.module, 1, &options, &instance), VEXFX_OK) << vexfx_last_error();
  for (int32_t key : run.keys) EXPECT_EQ(vexfx_key(instance, -1, key), VEXFX_OK) << vexfx_last_error();
  Bgra out;
  out.width = outWidth;
  out.height = outHeight;
  out.bytes.resize(static_cast<size_t>(outWidth) * outHeight * 4);
  vexfx_frame in = {};
  if (input != nullptr) {
    in = {const_cast<uint8_t*>(input->bytes.data()), input->width, input->height, input->width * 4,
          VEXFX_FORMAT_BGRA8888};
  }
  const vexfx_frame outFrame = {out.bytes.data(), outWidth, outHeight, outWidth * 4, VEXFX_FORMAT_BGRA8888};
  EXPECT_EQ(vexfx_process(instance, run.timestampMs, input != nullptr ? &in : nullptr, &outFrame), VEXFX_OK)
      << vexfx_last_error();
  vexfx_close(instance);
  return out;
}

void savePicture(const std::string& name, const Bgra& picture) {
  Picture rgb;
  rgb.width = picture.width;
  rgb.height = picture.height;
  for (size_t i = 0; i + 3 < picture.bytes.size(); i += 4) {
    rgb.rgb.insert(rgb.rgb.end(), {picture.bytes[i + 2], picture.bytes[i + 1], picture.bytes[i]});
  }
  writePng(name + ".png", rgb);
}

// Exact equality, saving both pictures beside the test when they differ.
::testing::AssertionResult samePicture(const std::string& name, const Bgra& expected, const Bgra& actual) {
  const std::string difference = describeDifference(expected, actual);
  if (difference.empty()) return ::testing::AssertionSuccess();
  savePicture(name + ".expected", expected);
  savePicture(name + ".actual", actual);
  return ::testing::AssertionFailure() << name << ": " << difference << " (saved " << name << ".expected.png and "
                                       << name << ".actual.png)";
}

size_t openFileCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class ObsPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(testFolder());
    // The engine's registry lock and binding live in a folder of the test's own.
    setenv("VEXFX_REGISTRY", (*folder_ / "registry").c_str(), 1);
    ASSERT_TRUE(writePng((*folder_ / "picture.png").string(), testPicture(320, 240)));
    ASSERT_TRUE(writePng((*folder_ / "picture640.png").string(), testPicture(640, 480)));
    world_ = new ObsWorld();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
    // libobs counts its own allocations: everything the plug-in made through it was given back.
    EXPECT_EQ(bnum_allocs(), 0) << "libobs allocations left after obs_shutdown";
    fs::remove_all(*folder_);
    delete folder_;
  }
  void SetUp() override { ASSERT_TRUE(world_->problem().empty()) << world_->problem(); }
  void TearDown() override {
    // Leave the scene empty for the next test in this process. The items are removed outside the
    // enumeration: it holds the scene's lock, and a source whose last reference goes with its item is
    // destroyed on the spot, waiting for the graphics thread, which waits for that lock.
    std::vector<obs_sceneitem_t*> items;
    obs_scene_enum_items(
        world_->scene(),
        [](obs_scene_t*, obs_sceneitem_t* item, void* list) {
          obs_sceneitem_addref(item);
          static_cast<std::vector<obs_sceneitem_t*>*>(list)->push_back(item);
          return true;
        },
        &items);
    for (obs_sceneitem_t* item : items) {
      obs_sceneitem_remove(item);
      obs_sceneitem_release(item);
    }
  }
  static std::string picturePath(const char* name = "picture.png") { return (*folder_ / name).string(); }
  static SourceRef imageSource(const char* name, const char* file = "picture.png") {
    const std::string json = "{\"file\": \"" + picturePath(file) + "\"}";
    return makeSource("image_source", name, json.c_str());
  }
  // The canvas region (a 320 x 240 source at the top left by default) once it stays the same over two
  // frames.
  static Bgra steady(int x = 0, int y = 0, int width = 320, int height = 240) {
    Bgra last;
    for (int tries = 0; tries < 60; ++tries) {
      const Bgra frame = world_->nextFrame(2);
      if (frame.bytes.empty()) return frame;
      Bgra region = frame.region(x, y, width, height);
      if (region == last) return region;
      last = std::move(region);
    }
    return last;
  }
  // The region a while after a change that must not show, long enough for one that would.
  static Bgra later(int x = 0, int y = 0, int width = 320, int height = 240) {
    world_->nextFrame(10);
    return steady(x, y, width, height);
  }
  // The region once it shows `expected`, or the last one seen when it does not within a few seconds: OBS
  // repeats a frame when it falls behind, so a number of frames is no promise that a change has shown.
  static Bgra settled(const Bgra& expected, int x = 0, int y = 0) {
    Bgra seen;
    for (int frames = 0; frames < 150; ++frames) {
      const Bgra frame = world_->nextFrame(1);
      if (frame.bytes.empty()) break;
      seen = frame.region(x, y, expected.width, expected.height);
      if (seen == expected) break;
    }
    return seen;
  }
  static void press(obs_hotkey_id id) {
    obs_hotkey_enable_callback_rerouting(true);
    obs_hotkey_trigger_routed_callback(id, true);  // runs the callback at once, on this thread
  }

  static ObsWorld* world_;
  static fs::path* folder_;
};

ObsWorld* ObsPlugin::world_ = nullptr;
fs::path* ObsPlugin::folder_ = nullptr;

TEST_F(ObsPlugin, EveryModuleIsAFilterOrASource) {
  size_t count = 0;
  ASSERT_EQ(vexfx_list_modules(&count), VEXFX_OK);
  ASSERT_GE(count, 13u);
  for (size_t i = 0; i < count; ++i) {
    char name[64];
    ASSERT_EQ(vexfx_module_name(i, name, sizeof name), VEXFX_OK);
    vexfx_module_info info;
    ASSERT_EQ(vexfx_module_info_get(name, &info), VEXFX_OK);
    const std::string id = std::string("vexfx_") + name;
    const uint32_t flags = obs_get_source_output_flags(id.c_str());
    EXPECT_NE(flags & OBS_SOURCE_VIDEO, 0u) << id;
    EXPECT_EQ(flags & OBS_SOURCE_ASYNC, 0u) << id << " must work on every source, not only asynchronous ones";
    // The properties carry the parameter table's real ranges.
    obs_properties_t* properties = obs_get_source_properties(id.c_str());
    ASSERT_NE(properties, nullptr) << id;
    for (int32_t p = 0; p < info.parameter_count; ++p) {
      vexfx_parameter_info parameter;
      ASSERT_EQ(vexfx_module_parameter(name, p, &parameter), VEXFX_OK);
      obs_property_t* property = obs_properties_get(properties, parameter.name);
      if (parameter.visible == 0) {
        EXPECT_EQ(property, nullptr) << id << "." << parameter.name;
        continue;
      }
      ASSERT_NE(property, nullptr) << id << "." << parameter.name;
      EXPECT_STREQ(obs_property_description(property), parameter.label);
      if (obs_property_get_type(property) == OBS_PROPERTY_INT) {
        EXPECT_EQ(obs_property_int_min(property), parameter.minimum) << id << "." << parameter.name;
        EXPECT_EQ(obs_property_int_max(property), parameter.maximum) << id << "." << parameter.name;
      } else {
        ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_LIST) << id << "." << parameter.name;
        ASSERT_EQ(obs_property_list_item_count(property), static_cast<size_t>(parameter.value_count));
        for (int32_t v = 0; v < parameter.value_count; ++v) {
          const int32_t value = parameter.values != nullptr ? parameter.values[v] : parameter.minimum + v;
          EXPECT_EQ(obs_property_list_item_int(property, v), value) << id << "." << parameter.name;
        }
      }
    }
    EXPECT_EQ(obs_properties_get(properties, "native_size") != nullptr, info.native_size != 0) << id;
    obs_properties_destroy(properties);
    if (info.kind == VEXFX_KIND_EFFECT) {
      EXPECT_EQ(obs_get_source_output_flags(id.c_str()) & OBS_SOURCE_CUSTOM_DRAW, 0u);
    }
  }
  EXPECT_STREQ(obs_source_get_display_name("vexfx_edge"), "vexfx Edge Effect");
}

struct FilterCase {
  const char* name;
  const char* module;
  bool image;  // the fixture picture, else a colour source
};

TEST_F(ObsPlugin, FiltersOnColourAndImageSourcesGiveTheEnginesPicture) {
  const FilterCase cases[] = {{"edge_on_image", "edge", true},
                              {"glass_on_image", "glass", true},
                              {"edge_on_colour", "edge", false},
                              {"glass_on_colour", "glass", false}};
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceRef source =
        c.image ? imageSource("picture")
                : makeSource("color_source_v3", "colour", "{\"color\": 4283465920, \"width\": 320, \"height\": 240}");
    ASSERT_NE(source.get(), nullptr);
    obs_sceneitem_t* item = world_->place(source.get(), 0, 0);
    const Bgra plain = steady();
    ASSERT_FALSE(plain.bytes.empty()) << "no frames from OBS";
    ASSERT_GT(plain.nonBlack(), 1000u);

    const std::string id = std::string("vexfx_") + c.module;
    SourceRef filter = makeFilter(id.c_str(), c.name, "{}");
    ASSERT_NE(filter.get(), nullptr);
    obs_source_filter_add(source.get(), filter.get());
    // The source is already 320 x 240: no scaling anywhere, so the picture is the engine's to the bit.
    const Bgra expected = engineResult({c.module}, &plain, 320, 240);
    const Bgra filtered = settled(expected);
    EXPECT_TRUE(samePicture(c.name, expected, filtered));
    if (c.image) {
      EXPECT_NE(filtered, plain) << "the filter changed nothing";
    }
    obs_source_filter_remove(source.get(), filter.get());
    obs_sceneitem_remove(item);
  }
}

TEST_F(ObsPlugin, NativeSizeFiltersTheWholePictureAndFitScalesTheRest) {
  SourceRef source = imageSource("big picture", "picture640.png");
  world_->place(source.get(), 0, 0);
  const Bgra plain = steady(0, 0, 640, 480);
  ASSERT_FALSE(plain.bytes.empty());

  SourceRef native = makeFilter("vexfx_edge", "edge native", "{\"native_size\": true}");
  obs_source_filter_add(source.get(), native.get());
  const Bgra nativeEdge = engineResult({"edge", {}, true}, &plain, 640, 480);
  EXPECT_TRUE(samePicture("edge_native", nativeEdge, settled(nativeEdge)));

  // At 320 x 240 OBS averages 2 x 2 blocks on the GPU in floating point, the engine in integers, and the
  // two bilinear enlargements round differently: a channel may differ by a few steps, more where a
  // rounding step flips a 5-bit value inside a module that turns small changes into edges. So glass, which
  // only moves pixels, and a bound on the mean and on the share of far-off channels.
  obs_source_filter_remove(source.get(), native.get());
  SourceRef glass = makeFilter("vexfx_glass", "glass scaled", "{\"fit\": \"stretch\"}");
  obs_source_filter_add(source.get(), glass.get());
  world_->nextFrame(4);
  const Bgra seen = steady(0, 0, 640, 480);
  const Bgra expected = engineResult({"glass"}, &plain, 640, 480);
  ASSERT_EQ(seen.bytes.size(), expected.bytes.size());
  double total = 0;
  size_t far = 0;
  for (size_t i = 0; i < seen.bytes.size(); ++i) {
    if (i % 4 == 3) continue;
    const int difference = std::abs(int(seen.bytes[i]) - int(expected.bytes[i]));
    total += difference;
    far += difference > 24;
  }
  const double channels = static_cast<double>(seen.bytes.size()) * 3 / 4;
  EXPECT_LT(total / channels, 3.0);
  EXPECT_LT(static_cast<double>(far) / channels, 0.02);
  EXPECT_NE(seen, plain);
  obs_source_filter_remove(source.get(), glass.get());
}

TEST_F(ObsPlugin, GlFilterMovesAndObsKeepsRendering) {
  SourceRef source = imageSource("picture");
  world_->place(source.get(), 0, 0);
  const Bgra plain = steady();
  ASSERT_FALSE(plain.bytes.empty());
  const size_t errorsBefore = world_->errorsLogged();

  SourceRef tunnel = makeFilter("vexfx_gl_tunnel", "tunnel", "{}");
  obs_source_filter_add(source.get(), tunnel.get());
  const Bgra first = world_->nextFrame(6).region(0, 0, 320, 240);
  const Bgra later = world_->nextFrame(20).region(0, 0, 320, 240);
  ASSERT_FALSE(first.bytes.empty());
  ASSERT_FALSE(later.bytes.empty());
  EXPECT_GT(first.nonBlack(), 320u * 240 / 4) << "the tunnel drew (almost) nothing";
  EXPECT_NE(first, plain);
  EXPECT_NE(first, later) << "the tunnel does not turn";
  obs_source_filter_remove(source.get(), tunnel.get());

  // OBS's own GL context went on working: frames still come, and a CPU filter is still exact.
  const uint64_t framesBefore = world_->framesSeen();
  SourceRef edge = makeFilter("vexfx_edge", "edge", "{}");
  obs_source_filter_add(source.get(), edge.get());
  const Bgra edgePicture = engineResult({"edge"}, &plain, 320, 240);
  EXPECT_TRUE(samePicture("edge_after_gl", edgePicture, settled(edgePicture)));
  world_->nextFrame(10);
  EXPECT_GE(world_->framesSeen(), framesBefore + 10);
  EXPECT_EQ(world_->errorsLogged(), errorsBefore) << "OBS logged errors while the GL filter ran";
  obs_source_filter_remove(source.get(), edge.get());
}

TEST_F(ObsPlugin, HotkeysActAsTheModulesKeys) {
  SourceRef source = imageSource("picture");
  world_->place(source.get(), 0, 0);
  const Bgra plain = steady();
  SourceRef filter = makeFilter("vexfx_edge", "edge", "{}");
  obs_source_filter_add(source.get(), filter.get());
  const obs_hotkey_id up = findHotkey(filter.get(), "vexfx.up");
  const obs_hotkey_id down = findHotkey(filter.get(), "vexfx.down");
  ASSERT_NE(up, OBS_INVALID_HOTKEY_ID);
  ASSERT_NE(down, OBS_INVALID_HOTKEY_ID);
  const Bgra level2 = engineResult({"edge"}, &plain, 320, 240);
  const Bgra atStart = settled(level2);
  EXPECT_TRUE(samePicture("edge", level2, atStart));

  press(up);
  const Bgra level3 = engineResult({"edge", {VEXFX_KEY_UP}}, &plain, 320, 240);
  const Bgra afterUp = settled(level3);
  EXPECT_TRUE(samePicture("edge_up", level3, afterUp));
  EXPECT_NE(afterUp, atStart) << "Up changed nothing";

  // Only presses, no releases (as obs-websocket sends them): each still counts, the other half too.
  press(up);
  press(up);
  press(down);
  const Bgra level4 =
      engineResult({"edge", {VEXFX_KEY_UP, VEXFX_KEY_UP, VEXFX_KEY_UP, VEXFX_KEY_DOWN}}, &plain, 320, 240);
  EXPECT_TRUE(samePicture("edge_up_up_up_down", level4, settled(level4)));
  obs_source_filter_remove(source.get(), filter.get());
}

TEST_F(ObsPlugin, TwoFiltersOfOneModuleKeepTheirOwnState) {
  SourceRef left = imageSource("left");
  SourceRef right = imageSource("right");
  world_->place(left.get(), 0, 0);
  world_->place(right.get(), 320, 0);
  const Bgra plain = steady();
  SourceRef leftEdge = makeFilter("vexfx_edge", "left edge", "{}");
  SourceRef rightEdge = makeFilter("vexfx_edge", "right edge", "{}");
  obs_source_filter_add(left.get(), leftEdge.get());
  obs_source_filter_add(right.get(), rightEdge.get());
  const obs_hotkey_id up = findHotkey(leftEdge.get(), "vexfx.up");
  ASSERT_NE(up, OBS_INVALID_HOTKEY_ID);
  for (int i = 0; i < 3; ++i) press(up);
  // And the other way round through the settings.
  obs_data_t* settings = obs_data_create_from_json("{\"level\": 0}");
  obs_source_update(rightEdge.get(), settings);
  obs_data_release(settings);

  const Bgra level5 = engineResult({"edge", {VEXFX_KEY_UP, VEXFX_KEY_UP, VEXFX_KEY_UP}}, &plain, 320, 240);
  const Bgra level0 = engineResult({"edge", {VEXFX_KEY_DOWN, VEXFX_KEY_DOWN}}, &plain, 320, 240);
  const Bgra leftSeen = settled(level5, 0, 0), rightSeen = settled(level0, 320, 0);
  EXPECT_TRUE(samePicture("left_level5", level5, leftSeen));
  EXPECT_TRUE(samePicture("right_level0", level0, rightSeen));
  EXPECT_NE(leftSeen, rightSeen);
  obs_source_filter_remove(left.get(), leftEdge.get());
  obs_source_filter_remove(right.get(), rightEdge.get());
}

TEST_F(ObsPlugin, GeneratorSourcesDrawTheirText) {
  const fs::path news = *folder_ / "news.txt";
  std::ofstream(news) << "VEXFX NEWS IN OBS\nsecond line\n";
  // The engine's picture first: two threads matching fonts at once make fontconfig lose a little memory
  // now and then (288 bytes, seen by LeakSanitizer), and that is not what this test is about.
  const Bgra firstLine = engineResult({"news_generator", {}, false, 0, news.string()}, nullptr, 320, 240);
  const std::string json = "{\"news_file\": \"" + news.string() + "\"}";
  SourceRef ticker = makeSource("vexfx_news_generator", "ticker", json.c_str());
  SourceRef clock = makeSource("vexfx_time_generator", "clock", "{}");
  ASSERT_NE(ticker.get(), nullptr);
  ASSERT_NE(clock.get(), nullptr);
  EXPECT_EQ(obs_source_get_width(ticker.get()), 320u);
  EXPECT_EQ(obs_source_get_height(ticker.get()), 240u);
  world_->place(ticker.get(), 0, 0);
  world_->place(clock.get(), 320, 0);
  // The first line stays for four seconds from the first frame: the engine's first frame is the same.
  const Bgra tickerSeen = settled(firstLine);
  const Bgra frame = world_->nextFrame(1);
  ASSERT_FALSE(frame.bytes.empty());
  EXPECT_TRUE(samePicture("news", firstLine, tickerSeen));
  EXPECT_GT(tickerSeen.region(0, 0, 320, 30).nonBlack(), 100u) << "no text at the top";
  EXPECT_EQ(tickerSeen.region(0, 40, 320, 200).nonBlack(), 0u);
  EXPECT_GT(frame.region(320, 0, 320, 240).nonBlack(), 200u) << "the clock drew nothing";
}

TEST_F(ObsPlugin, AddingAndRemovingFiltersAHundredTimesLeavesNothingBehind) {
  SourceRef source = imageSource("picture");
  world_->place(source.get(), 0, 0);
  const Bgra plain = steady();
  // One round first, so that what stays for the process's lifetime (the engine's tables, the first GL
  // context's driver state) is there before counting.
  for (const char* id : {"vexfx_edge", "vexfx_gl_tunnel"}) {
    SourceRef filter = makeFilter(id, "warm-up", "{}");
    obs_source_filter_add(source.get(), filter.get());
    world_->nextFrame(2);
    obs_source_filter_remove(source.get(), filter.get());
  }
  world_->nextFrame(2);
  const size_t files = openFileCount();
  for (int i = 0; i < 100; ++i) {
    const char* id = i % 10 == 9 ? "vexfx_gl_tunnel" : i % 2 == 0 ? "vexfx_edge" : "vexfx_raster_scroll";
    SourceRef filter = makeFilter(id, ("round " + std::to_string(i)).c_str(), "{}");
    ASSERT_NE(filter.get(), nullptr);
    obs_source_filter_add(source.get(), filter.get());
    ASSERT_FALSE(world_->nextFrame(1).bytes.empty()) << "OBS stopped rendering at round " << i;
    obs_source_filter_remove(source.get(), filter.get());
  }
  EXPECT_TRUE(samePicture("after_rounds", plain, settled(plain)));
  EXPECT_EQ(openFileCount(), files) << "file descriptors left open";
}

struct BadSettings {
  const char* name;
  const char* json;
  const char* warning;  // a part of the logged line
  const char* id = "vexfx_edge";
};

TEST_F(ObsPlugin, BadSettingsPassThePictureUnchangedWithAWarning) {
  const BadSettings cases[] = {
      {"level_is_text", "{\"level\": \"high\"}", "setting 'level' is \"high\""},
      {"level_out_of_range", "{\"level\": 99}", "setting 'level' is 99"},
      {"level_not_whole", "{\"level\": 2.5}", "setting 'level' is 2.5"},
      {"fit_unknown", "{\"fit\": \"diagonal\"}", "setting 'fit' is \"diagonal\""},
      {"fit_a_number", "{\"fit\": 1}", "setting 'fit' is 1"},
      {"native_size_a_number", "{\"native_size\": 3}", "setting 'native_size' is 3"},
      {"speed_between_its_values", "{\"speed\": 5}", "setting 'speed' is 5, not one of 1, 2, 3, 4, 6, 8, 10",
       "vexfx_gl_tunnel"},
  };
  SourceRef source = imageSource("picture");
  world_->place(source.get(), 0, 0);
  const Bgra plain = steady();
  for (const BadSettings& c : cases) {
    SCOPED_TRACE(c.name);
    SourceRef filter = makeFilter(c.id, c.name, c.json);
    ASSERT_NE(filter.get(), nullptr);
    obs_source_filter_add(source.get(), filter.get());
    EXPECT_TRUE(samePicture(c.name, plain, later()));
    EXPECT_TRUE(world_->logged(c.warning)) << "no warning with " << c.warning;
    if (std::string(c.id) != "vexfx_edge") {
      obs_source_filter_remove(source.get(), filter.get());
      continue;
    }
    // Good settings make it work again.
    obs_data_t* good = obs_data_create_from_json("{\"level\": 2, \"fit\": \"pad\", \"native_size\": false}");
    obs_source_update(filter.get(), good);
    obs_data_release(good);
    const Bgra fixed = engineResult({"edge"}, &plain, 320, 240);
    EXPECT_TRUE(samePicture(std::string(c.name) + "_fixed", fixed, settled(fixed)));
    obs_source_filter_remove(source.get(), filter.get());
  }
}

// A source with sound and no picture, as a microphone is.
obs_source_info audioOnlySource() {
  obs_source_info info = {};
  info.id = "vexfx_test_audio_only";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = [](void*) { return "audio only"; };
  info.create = [](obs_data_t*, obs_source_t*) -> void* { return new int(0); };
  info.destroy = [](void* data) { delete static_cast<int*>(data); };
  return info;
}

TEST_F(ObsPlugin, BadSourcesPassThePictureUnchangedWithAWarning) {
  // Sizes outside 1 .. 16384 on a side.
  const std::pair<const char*, const char*> sizes[] = {
      {"{\"color\": 4283465920, \"width\": 0, \"height\": 0}", "0 x 0"},
      {"{\"color\": 4283465920, \"width\": 20000, \"height\": 240}", "20000 x 240"}};
  for (const auto& [json, size] : sizes) {
    SCOPED_TRACE(size);
    SourceRef colour = makeSource("color_source_v3", "odd colour", json);
    obs_sceneitem_t* item = world_->place(colour.get(), 0, 0);
    const Bgra plain = steady();
    SourceRef filter = makeFilter("vexfx_glass", "glass", "{}");
    obs_source_filter_add(colour.get(), filter.get());
    EXPECT_TRUE(samePicture("odd_size", plain, later()));
    EXPECT_TRUE(world_->logged(std::string("filter 'glass' on 'odd colour': the source is ") + size));
    obs_source_filter_remove(colour.get(), filter.get());
    obs_sceneitem_remove(item);
  }

  // A filter on a source without video (a hand-edited scene collection can ask for one): libobs refuses
  // to attach it without a word, so the plug-in says so when the filter goes.
  const obs_source_info info = audioOnlySource();
  obs_register_source(&info);
  SourceRef sound = makeSource("vexfx_test_audio_only", "microphone", "{}");
  ASSERT_NE(sound.get(), nullptr);
  world_->place(sound.get(), 0, 0);
  {
    SourceRef filter = makeFilter("vexfx_edge", "edge on sound", "{}");
    obs_source_filter_add(sound.get(), filter.get());
    EXPECT_EQ(obs_filter_get_parent(filter.get()), nullptr);
    world_->nextFrame(4);
  }
  EXPECT_TRUE(world_->logged("filter 'edge on sound' was never on a source"));
  // A filter taken off again before its first frame was on a source all the same.
  {
    SourceRef colour = makeSource("color_source_v3", "brief colour", "{\"width\": 64, \"height\": 48}");
    SourceRef filter = makeFilter("vexfx_edge", "brief edge", "{}");
    obs_source_filter_add(colour.get(), filter.get());
    obs_source_filter_remove(colour.get(), filter.get());
  }
  world_->nextFrame(2);
  EXPECT_FALSE(world_->logged("filter 'brief edge' was never on a source"));

  // A news file that is not there: a warning, nothing drawn, and no file made in its place.
  const fs::path missing = *folder_ / "no such folder" / "news.txt";
  const std::string json = "{\"news_file\": \"" + missing.string() + "\"}";
  SourceRef ticker = makeSource("vexfx_news_generator", "ticker", json.c_str());
  world_->place(ticker.get(), 0, 0);
  EXPECT_EQ(later().nonBlack(), 0u);
  EXPECT_TRUE(world_->logged("source 'ticker': news file '" + missing.string() + "' cannot be read"));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace

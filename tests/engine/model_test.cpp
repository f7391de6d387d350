// What the parameter table drives in an instance: native size for the filters that can run at any size,
// and parameters set by queuing the key presses that reach them. Modules the table does not know are
// skipped here; their own tests are the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/engine/engine_test_support.h"

using namespace vexfx::test;

namespace {

// A failed lookup and a module without native size both give false, so the tests that call this
// skip in either case instead of failing.
bool nativeInTable(const char* module) {
  vexfx_module_info info;
  return vexfx_module_info_get(module, &info) == VEXFX_OK && info.native_size == 1;
}

// Every module the table gives parameters.
std::vector<std::pair<std::string, int32_t>> modulesWithParameters() {
  std::vector<std::pair<std::string, int32_t>> found;
  size_t count = 0;
  // If the listing fails the result is empty, which the parameter test treats like a table that
  // knows no module: it skips.
  if (vexfx_list_modules(&count) != VEXFX_OK) return found;
  for (size_t i = 0; i < count; ++i) {
    char name[64];
    vexfx_module_info info;
    // The order of the conditions matters: `name` is filled by the first call and `info` by the
    // second, and neither is initialised before that.
    if (vexfx_module_name(i, name, sizeof name) == VEXFX_OK && vexfx_module_info_get(name, &info) == VEXFX_OK &&
        info.parameter_count > 0) {
      found.emplace_back(name, info.parameter_count);
    }
  }
  return found;
}

// The values to try, in the order the table lists them or, without a list, each integer from
// minimum to maximum inclusive: 0 and 7 give eight values. `value_count` is read only when
// `values` is not null.
std::vector<int32_t> valuesOf(const vexfx_parameter_info& p) {
  std::vector<int32_t> values;
  if (p.values != nullptr) return std::vector<int32_t>(p.values, p.values + p.value_count);
  for (int32_t v = p.minimum; v <= p.maximum; ++v) values.push_back(v);
  return values;
}

// The options are initialised before `native_size` is set, so the other fields keep their
// defaults. The caller closes the instance.
vexfx_instance openNativeEdge() {
  vexfx_options options;
  vexfx_options_init(&options);
  options.native_size = 1;
  return openOrFail({"edge"}, &options);
}

// Edge run `runs` times on a 16-bit picture at its own size, by a host of the modules' own.
std::vector<uint16_t> edgeByHost(CallerPicture& input, int32_t width, int32_t height, int runs) {
  TestHostOptions hostOptions;
  hostOptions.frameWidth = static_cast<DWORD>(width);
  hostOptions.frameHeight = static_cast<DWORD>(height);
  TestHost host("edge", hostOptions);
  // An empty result stands for a module that did not start; the callers' comparisons with a
  // non-empty frame then fail.
  if (host.createAndPlay() != 1) return {};
  std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
  const auto bytes = input.pixels();
  // The byte count comes from the picture, so `input` must be 16-bit and exactly width x height:
  // 64 x 48 is 3072 pixels and 6144 bytes. A larger picture would write past the end of `frame`.
  std::memcpy(frame.data(), bytes.data(), bytes.size());
  host.writeFrame(frame);
  // The frame is written once, before the loop, so a second run works on what the first one left.
  for (int run = 0; run < runs; ++run) host.runFrame();
  return host.readFrame();
}

}  // namespace

TEST(EngineNative, EdgeAtNativeSizeIsEdgeAppliedAtThatSize) {
  TempRegistry registry;
  if (!nativeInTable("edge")) GTEST_SKIP() << "the parameter table does not give edge a native size";
  const vexfx_instance instance = openNativeEdge();
  // One instance takes all three sizes, so the frame has to shrink and then grow back to a size it
  // had before. 641 x 359 adds odd dimensions.
  for (const auto& size : {std::pair{1920, 1080}, std::pair{641, 359}, std::pair{1920, 1080}}) {
    const auto [width, height] = size;
    CallerPicture input(width, height, VEXFX_FORMAT_RGB565);
    fillRepresentable(input, static_cast<uint32_t>(width));
    CallerPicture output(width, height, VEXFX_FORMAT_RGB565, 2);
    ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();

    const auto expected = edgeByHost(input, width, height, 1);
    const auto actual = output.pixels();
    // `actual` is in bytes and `expected` in 16-bit pixels, hence the factor 2. This has to be an
    // ASSERT: the memcmp below reads `actual.size()` bytes from both buffers.
    ASSERT_EQ(actual.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size()), 0) << width << " x " << height;
    EXPECT_EQ(framePixelsOf(instance).size(), expected.size()) << "the frame is the caller's size";
    EXPECT_TRUE(output.guardsIntact());
  }
  // Asked not to, it runs at 320 x 240 again.
  ASSERT_EQ(vexfx_set_native_size(instance, 0), VEXFX_OK);
  // The picture is still 1920 x 1080, so a frame of 76,800 pixels instead of 2,073,600 shows that
  // the size no longer follows the caller.
  CallerPicture input(1920, 1080, VEXFX_FORMAT_RGBA8888);
  ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), nullptr), VEXFX_OK);
  EXPECT_EQ(framePixelsOf(instance).size(), 320u * 240u);
  vexfx_close(instance);
}

// With no input the chain runs again on the frame it holds, which at native size is the caller's size.
TEST(EngineNative, ANullInputRunsAgainOnTheFrameAtItsSize) {
  TempRegistry registry;
  if (!nativeInTable("edge")) GTEST_SKIP() << "the parameter table does not give edge a native size";
  const vexfx_instance instance = openNativeEdge();
  CallerPicture input(64, 48, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 5);
  ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), nullptr), VEXFX_OK) << vexfx_last_error();
  // The null input comes with a later timestamp and no new picture; the result is read from the
  // instance's own frame, as the output is null too.
  ASSERT_EQ(vexfx_process(instance, 40, nullptr, nullptr), VEXFX_OK) << vexfx_last_error();
  // Starting over from the first picture would match one run, not two, and falling back to 320 x
  // 240 would give a vector of another length.
  EXPECT_EQ(framePixelsOf(instance), edgeByHost(input, 64, 48, 2)) << "Edge twice on the 64 x 48 frame";
  vexfx_close(instance);
}

TEST(EngineNative, AChainWithAModuleOfFixedSizeRunsAt320x240) {
  TempRegistry registry;
  vexfx_options options;
  vexfx_options_init(&options);
  options.native_size = 1;
  // Native size is requested for the whole chain, but raster_scroll cannot follow it, so edge has
  // to give way too; at the caller's size the frame would hold 921,600 pixels.
  const vexfx_instance instance = openOrFail({"edge", "raster_scroll"}, &options);
  CallerPicture input(1280, 720, VEXFX_FORMAT_BGRA8888);
  CallerPicture output(1280, 720, VEXFX_FORMAT_BGRA8888);
  ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
  EXPECT_EQ(framePixelsOf(instance).size(), 320u * 240u);
  vexfx_close(instance);
}

TEST(EngineParameters, EveryValueOfEveryParameterIsReachedAndReadBack) {
  TempRegistry registry;
  const auto modules = modulesWithParameters();
  if (modules.empty()) GTEST_SKIP() << "the parameter table knows no module";
  // The News Generator creates vi_rodo.txt where it runs: in a folder of its own, not in the test's
  // folder, where the environment test (perhaps running at the same time) checks that none appears.
  char folder[] = "/tmp/vexfx-parameters-XXXXXX";
  // mkdtemp replaces the X's in place, so `folder` must be a writable array, and only after this
  // call does it hold the path that `workdir` points to.
  ASSERT_NE(mkdtemp(folder), nullptr);
  vexfx_options options;
  vexfx_options_init(&options);
  options.workdir = folder;
  for (const auto& [module, count] : modules) {
    // Each module gets a fresh instance, so its parameters start from their defaults.
    const vexfx_instance instance = openOrFail({module}, &options);
    CallerPicture input(320, 240, VEXFX_FORMAT_RGB565);
    int64_t timestampMs = 0;
    for (int32_t index = 0; index < count; ++index) {
      vexfx_parameter_info p;
      ASSERT_EQ(vexfx_module_parameter(module.c_str(), index, &p), VEXFX_OK) << vexfx_last_error();
      int32_t value = -1;
      ASSERT_EQ(vexfx_get_parameter(instance, 0, p.name, &value), VEXFX_OK) << module << "." << p.name;
      // From the second parameter on, this also shows that driving the earlier ones left this one
      // at its default.
      EXPECT_EQ(value, p.default_value) << module << "." << p.name << " before any key";
      for (const int32_t wanted : valuesOf(p)) {
        // The values are set one after another on the same instance, so each starts from where the
        // last accepted one left the module, not from the default.
        const vexfx_status set = vexfx_set_parameter(instance, 0, p.name, wanted);
        // A value the keys cannot reach from here is refused, not half set.
        if (set != VEXFX_OK) {
          EXPECT_EQ(set, VEXFX_ERROR_INVALID_ARGUMENT);
          continue;
        }
        // The value is read twice: here, while the presses are only queued, and again after
        // vexfx_process has delivered them. Both reads must give the value asked for.
        ASSERT_EQ(vexfx_get_parameter(instance, 0, p.name, &value), VEXFX_OK);
        EXPECT_EQ(value, wanted) << module << "." << p.name << " once queued";
        ASSERT_EQ(vexfx_process(instance, timestampMs += 40, &input.frame(), nullptr), VEXFX_OK) << vexfx_last_error();
        ASSERT_EQ(vexfx_get_parameter(instance, 0, p.name, &value), VEXFX_OK);
        EXPECT_EQ(value, wanted) << module << "." << p.name << " once delivered";
      }
      EXPECT_EQ(vexfx_set_parameter(instance, 0, p.name, p.maximum + 1), VEXFX_ERROR_INVALID_ARGUMENT);
      // The message is checked before the next call that is meant to fail, which would set a
      // message of its own.
      EXPECT_NE(std::string(vexfx_last_error()).find(p.name), std::string::npos) << vexfx_last_error();
      EXPECT_EQ(vexfx_set_parameter(instance, 0, p.name, p.minimum - 1), VEXFX_ERROR_INVALID_ARGUMENT);
      // Inside minimum..maximum but not one of the values: the refusal lists those it takes.
      const auto taken = valuesOf(p);
      // Runs only for parameters with a list and stops at the first gap. With 1, 2, 3, 4, 6, 8, 10
      // the first value refused is 5, and the message must contain "is not one of 1, 2, 3, 4, 6,
      // 8, 10".
      for (int32_t v = p.minimum; p.values != nullptr && v <= p.maximum; ++v) {
        if (std::find(taken.begin(), taken.end(), v) != taken.end()) continue;
        EXPECT_EQ(vexfx_set_parameter(instance, 0, p.name, v), VEXFX_ERROR_INVALID_ARGUMENT);
        std::string listed;
        for (const int32_t t : taken) listed += (listed.empty() ? "" : ", ") + std::to_string(t);
        EXPECT_NE(std::string(vexfx_last_error()).find("is not one of " + listed), std::string::npos)
            << vexfx_last_error();
        break;
      }
    }
    vexfx_close(instance);
  }
  // With an error_code, remove_all reports a failed clean-up there instead of throwing, so it
  // cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A parameter set through the table and the same value reached with vexfx_key give one picture.
TEST(EngineParameters, SettingAParameterIsPressingTheKeysThatReachIt) {
  TempRegistry registry;
  vexfx_parameter_info p;
  if (vexfx_module_parameter("raster_scroll", 0, &p) != VEXFX_OK) GTEST_SKIP() << "raster_scroll has no parameters";
  CallerPicture input(320, 240, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 6);
  const vexfx_instance viaParameter = openOrFail({"raster_scroll"});
  const vexfx_instance viaKeys = openOrFail({"raster_scroll"});
  for (int frame = 0; frame < 10; ++frame) {
    // The change comes after two frames, so both instances are already running and share the same
    // history when their values part from the default.
    if (frame == 2) {
      ASSERT_EQ(vexfx_set_parameter(viaParameter, 0, p.name, p.maximum), VEXFX_OK) << vexfx_last_error();
      int32_t value = 0;
      // The value is read before each press, so no press goes beyond the maximum. The limit of 64
      // ends the loop if up never gets there, and the assertion after it reports that.
      for (int presses = 0; presses < 64; ++presses) {
        ASSERT_EQ(vexfx_get_parameter(viaKeys, 0, p.name, &value), VEXFX_OK);
        if (value == p.maximum) break;
        ASSERT_EQ(vexfx_key(viaKeys, 0, VEXFX_KEY_UP), VEXFX_OK);
      }
      ASSERT_EQ(value, p.maximum) << "up does not reach the maximum of " << p.name;
    }
    ASSERT_EQ(vexfx_process(viaParameter, frame * 120, &input.frame(), nullptr), VEXFX_OK);
    ASSERT_EQ(vexfx_process(viaKeys, frame * 120, &input.frame(), nullptr), VEXFX_OK);
  }
  // Only the last frame is compared, after eight frames at the new value with the same input and
  // timestamps on both sides.
  EXPECT_EQ(framePixelsOf(viaParameter), framePixelsOf(viaKeys));
  vexfx_close(viaParameter);
  vexfx_close(viaKeys);
}

// The table's own answers, given without loading the module, are those the loaded module's info gives.
TEST(EngineParameters, TheTableInfoIsTheModuleInfoWithoutLoading) {
  TempRegistry registry;
  size_t count = 0;
  ASSERT_EQ(vexfx_list_modules(&count), VEXFX_OK) << vexfx_last_error();
  int known = 0;
  for (size_t i = 0; i < count; ++i) {
    char name[64];
    ASSERT_EQ(vexfx_module_name(i, name, sizeof name), VEXFX_OK);
    vexfx_module_info loaded, table;
    ASSERT_EQ(vexfx_module_info_get(name, &loaded), VEXFX_OK) << vexfx_last_error();
    // Loading must succeed for every listed module, but a missing table entry only skips the
    // comparison; the count after the loop catches one that is missing.
    if (vexfx_module_table_info(name, &table) != VEXFX_OK) continue;  // a module the table does not know
    ++known;
    EXPECT_STREQ(table.name, loaded.name);
    EXPECT_EQ(table.kind, loaded.kind) << name;
    EXPECT_EQ(table.native_size, loaded.native_size) << name;
    // -1 is neither of the valid answers, so a call that succeeds without writing the result
    // cannot pass.
    int32_t readsNewsFile = -1;
    ASSERT_EQ(vexfx_module_reads_news_file(name, &readsNewsFile), VEXFX_OK) << vexfx_last_error();
    EXPECT_EQ(readsNewsFile, std::string(name) == "news_generator" ? 1 : 0) << name;
    EXPECT_EQ(table.parameter_count, loaded.parameter_count) << name;
    EXPECT_STREQ(table.description, loaded.description) << name;
    EXPECT_EQ(table.check_dll, 0) << name << ": nothing was asked";
    const std::string asFile = std::string(name) + ".so";
    vexfx_module_info byFile;
    // The table is also asked by file name: "edge.so" must find the entry whose name is "edge".
    ASSERT_EQ(vexfx_module_table_info(asFile.c_str(), &byFile), VEXFX_OK) << vexfx_last_error();
    EXPECT_STREQ(byFile.name, name);
  }
  // This number has to change when a module is added to the tree or removed from it.
  EXPECT_EQ(known, 13) << "every module of this tree is in the table";
  // 7 is an answer the function never gives for a module, so finding it unchanged at the end shows
  // that the failed calls wrote nothing.
  int32_t reads = 7;
  EXPECT_EQ(vexfx_module_reads_news_file("no_such_module", &reads), VEXFX_ERROR_NOT_FOUND);
  EXPECT_EQ(vexfx_module_reads_news_file("edge", nullptr), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(vexfx_module_reads_news_file(nullptr, &reads), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(reads, 7) << "left alone on failure";
}

// The frei0r plug-ins driven as a host drives them, each frame compared with the engine's own run of the
// module on the same picture at the clock the plug-in should have derived.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/adapters/frei0r/frei0r_support.h"
#include "tests/support/test_host.h"
#include "vexfx/vexfx.h"
#include "vexplatform/registry.h"

using namespace vexfx::test;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The engine's run of one module, the picture a plug-in's frame must equal.
class Reference {
 public:
  explicit Reference(const std::string& module) {
    vexfx_options options;
    vexfx_options_init(&options);
    const char* chain[] = {module.c_str()};
    EXPECT_EQ(vexfx_open(chain, 1, &options, &instance_), VEXFX_OK) << vexfx_last_error();
  }
  ~Reference() { vexfx_close(instance_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  vexfx_instance handle() const { return instance_; }

  std::vector<uint32_t> frame(int64_t clockMs, const std::vector<uint32_t>& in, int width = kWidth,
                              int height = kHeight) {
    std::vector<uint32_t> out(in.empty() ? static_cast<size_t>(width) * height : in.size());
    const vexfx_frame input{const_cast<uint32_t*>(in.data()), width, height, width * 4, VEXFX_FORMAT_RGBA8888};
    const vexfx_frame output{out.data(), width, height, width * 4, VEXFX_FORMAT_RGBA8888};
    EXPECT_EQ(vexfx_process(instance_, clockMs, in.empty() ? nullptr : &input, &output), VEXFX_OK)
        << vexfx_last_error();
    return out;
  }

 private:
  vexfx_instance instance_ = 0;
};

// A plug-in instance of `width` x `height`.
struct Instance {
  Instance(Frei0rPlugin& p, unsigned width = kWidth, unsigned height = kHeight)
      : plugin(p), handle(p.construct(width, height)) {
    EXPECT_NE(handle, nullptr);
  }
  ~Instance() { plugin.destruct(handle); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void set(int index, double value) { plugin.setParamValue(handle, &value, index); }
  double get(int index) {
    double value = -1;
    plugin.getParamValue(handle, &value, index);
    return value;
  }
  std::vector<uint32_t> frame(double time, const std::vector<uint32_t>& in) {
    std::vector<uint32_t> out(in.size());
    plugin.update(handle, time, in.data(), out.data());
    return out;
  }

  Frei0rPlugin& plugin;
  f0r_instance_t handle;
};

bool equalFrames(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) { return a == b; }

}  // namespace

TEST(Frei0rInfo, EveryPluginDescribesItsModuleWithTheTablesParameters) {
  for (const std::string& module : allModules()) {
    SCOPED_TRACE(module);
    Frei0rPlugin plugin(module);
    ASSERT_TRUE(plugin.loaded());
    vexfx_module_info table;
    ASSERT_EQ(vexfx_module_table_info(module.c_str(), &table), VEXFX_OK) << vexfx_last_error();
    const f0r_plugin_info_t info = plugin.info();
    EXPECT_EQ(std::string(info.name), "vexfx_" + module);
    EXPECT_EQ(info.plugin_type, table.kind == VEXFX_KIND_GENERATOR ? F0R_PLUGIN_TYPE_SOURCE : F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_NE(std::string(info.author).find("vexfx"), std::string::npos);
    EXPECT_NE(std::string(info.explanation).find(table.description), std::string::npos);
    // The visible parameters of the table, in its order, then fit, then native size where it can.
    std::vector<std::string> expected;
    for (int i = 0; i < table.parameter_count; ++i) {
      vexfx_parameter_info p;
      ASSERT_EQ(vexfx_module_parameter(module.c_str(), i, &p), VEXFX_OK);
      if (p.visible != 0) expected.push_back(p.name);
    }
    expected.push_back("fit");
    if (table.native_size != 0) expected.push_back("native size");
    ASSERT_EQ(info.num_params, static_cast<int>(expected.size()));
    EXPECT_GE(info.num_params, 1) << "ffmpeg's frei0r_src needs a parameter to start";
    Instance instance(plugin);
    for (int i = 0; i < info.num_params; ++i) {
      const f0r_param_info_t p = plugin.parameter(i);
      EXPECT_EQ(std::string(p.name), expected[static_cast<size_t>(i)]);
      EXPECT_EQ(p.type, expected[static_cast<size_t>(i)] == "native size" ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE);
      EXPECT_GT(std::strlen(p.explanation), 20u) << p.name;
      const double value = instance.get(i);
      EXPECT_TRUE(value >= 0 && value <= 1) << p.name << " " << value;
    }
    const f0r_param_info_t beyond = plugin.parameter(info.num_params);
    EXPECT_STREQ(beyond.name, "");
  }
}

// Glass's level, 0 to 5, is six bands of 0..1; the band a value falls in is the level the module shows.
TEST(Frei0rParameters, EachBandOfZeroToOneIsOneValueOfTheModule) {
  TempRegistry registry;
  Frei0rPlugin plugin("glass");
  const int level = plugin.parameterIndex("level");
  ASSERT_GE(level, 0);
  struct Case {
    double value;
    int32_t expected;
  };
  const Case cases[] = {{0.0, 0}, {0.1666, 0}, {0.17, 1}, {0.5, 3},          {0.8334, 5},
                        {1.0, 5}, {7.0, 5},    {-3.0, 0}, {std::nan(""), 0}, {0.34, 2}};
  Instance instance(plugin);
  Reference reference("glass");
  const auto picture = representablePicture(kWidth, kHeight, 0);
  int32_t shown = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    instance.set(level, c.value);
    if (!std::isnan(c.value)) shown = c.expected;  // a NaN leaves the value as it was
    ASSERT_EQ(vexfx_set_parameter(reference.handle(), 0, "level", shown), VEXFX_OK) << vexfx_last_error();
    EXPECT_TRUE(equalFrames(instance.frame(0, picture), reference.frame(0, picture)));
    if (!std::isnan(c.value)) {
      EXPECT_DOUBLE_EQ(instance.get(level), std::clamp(c.value, 0.0, 1.0));
    }
  }
}

TEST(Frei0rParameters, FitAndNativeSizeReachTheEngine) {
  TempRegistry registry;
  Frei0rPlugin plugin("edge");
  const int fit = plugin.parameterIndex("fit"), native = plugin.parameterIndex("native size");
  ASSERT_GE(fit, 0);
  ASSERT_GE(native, 0);
  const int width = 642, height = 361;  // another shape than 4:3, and odd
  const auto picture = representablePicture(width, height, 2);
  Instance instance(plugin, width, height);
  Reference reference("edge");
  struct Case {
    double fit, native;
    vexfx_fit engineFit;
    int32_t engineNative;
  };
  for (const Case& c : {Case{0.5, 0, VEXFX_FIT_PAD, 0}, Case{0.9, 0, VEXFX_FIT_CROP, 0},
                        Case{0.1, 0, VEXFX_FIT_STRETCH, 0}, Case{0.1, 1, VEXFX_FIT_STRETCH, 1}}) {
    SCOPED_TRACE(c.fit);
    instance.set(fit, c.fit);
    instance.set(native, c.native);
    vexfx_set_fit(reference.handle(), c.engineFit);
    vexfx_set_native_size(reference.handle(), c.engineNative);
    std::vector<uint32_t> out(picture.size());
    instance.plugin.update(instance.handle, 0, picture.data(), out.data());
    EXPECT_TRUE(equalFrames(out, reference.frame(0, picture, width, height)));
  }
}

// The host's times as the module clock: the unit from the steps (this test is no host the plug-in knows)
// or from VEXFX_FREI0R_TIME, and the times that cannot be trusted replaced by the last forward step.
TEST(Frei0rClock, TheHostsTimesBecomeTheModuleClock) {
  TempRegistry registry;
  struct Case {
    const char* what;
    const char* unit;  // VEXFX_FREI0R_TIME, or null
    std::vector<double> times;
    std::vector<int64_t> clockMs;
  };
  const double third = 1.0 / 30;
  const std::vector<Case> cases = {
      {"seconds at 30 fps", nullptr, {0, third, 2 * third, 3 * third, 4 * third}, {0, 33, 66, 100, 133}},
      {"milliseconds at 30 fps", nullptr, {0, 1000 * third, 2000 * third, 3000 * third}, {0, 33, 66, 100}},
      {"GStreamer's whole nanoseconds", nullptr, {0, 0.133333333, 0.166666666, 0.199999999}, {0, 133, 166, 200}},
      {"milliseconds said", "ms", {40, 80, 120}, {40, 80, 120}},
      {"seconds said, from 2 s", "s", {2, 2.04, 2.08}, {2000, 2040, 2080}},
      {"a jump backwards", nullptr, {0, 0.04, 0.08, 0.04, 0.08}, {0, 40, 80, 120, 160}},
      {"a giant step", nullptr, {0, 0.04, 0.08, 900, 900.04}, {0, 40, 80, 120, 160}},
      {"not a number", nullptr, {0, 0.04, std::nan(""), 0.12, 0.16}, {0, 40, 80, 120, 160}},
      {"a repeated frame", nullptr, {0, 0.04, 0.04, 0.08}, {0, 40, 40, 80}},
      {"negative times", nullptr, {-0.08, -0.04, 0}, {0, 40, 80}},
  };
  Frei0rPlugin plugin("raster_scroll");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unit != nullptr) setenv("VEXFX_FREI0R_TIME", c.unit, 1);
    Instance instance(plugin);
    Reference reference("raster_scroll");
    for (size_t i = 0; i < c.times.size(); ++i) {
      const auto picture = representablePicture(kWidth, kHeight, static_cast<int>(i));
      EXPECT_TRUE(equalFrames(instance.frame(c.times[i], picture), reference.frame(c.clockMs[i], picture)))
          << "frame " << i << " should read " << c.clockMs[i] << " ms";
    }
    unsetenv("VEXFX_FREI0R_TIME");
  }
}

TEST(Frei0rInstances, TwoInstancesOfOneModuleKeepTheirOwnState) {
  TempRegistry registry;
  Frei0rPlugin plugin("raster_scroll");
  const int speed = plugin.parameterIndex("speed");
  Instance fast(plugin), slow(plugin);
  Reference fastReference("raster_scroll"), slowReference("raster_scroll");
  fast.set(speed, 1.0);
  ASSERT_EQ(vexfx_set_parameter(fastReference.handle(), 0, "speed", 7), VEXFX_OK);
  bool differ = false;
  for (int i = 0; i < 12; ++i) {
    const auto picture = representablePicture(kWidth, kHeight, i);
    const auto a = fast.frame(i * 0.1, picture), b = slow.frame(i * 0.1, picture);
    EXPECT_TRUE(equalFrames(a, fastReference.frame(i * 100, picture))) << i;
    EXPECT_TRUE(equalFrames(b, slowReference.frame(i * 100, picture))) << i;
    differ = differ || a != b;
  }
  EXPECT_TRUE(differ);
}

// Sizes and pointers no module frame has: nothing is written outside the host's frame, and what is
// written is a picture (opaque).
TEST(Frei0rBadInput, AnySizeAndAnyBadArgumentIsSurvivedInsideTheFrame) {
  TempRegistry registry;
  for (const char* module : {"edge", "raster_scroll", "gl_tunnel", "time_generator"}) {
    SCOPED_TRACE(module);
    Frei0rPlugin plugin(module);
    for (const auto& [width, height] : {std::pair{1u, 1u}, std::pair{3u, 1u}, std::pair{1u, 7u}, std::pair{321u, 241u},
                                        std::pair{0u, 0u}, std::pair{0u, 240u}}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      const size_t pixels = static_cast<size_t>(width) * height;
      constexpr size_t kGuard = 64;
      constexpr uint32_t kGuardValue = 0xA5A5A5A5u;
      std::vector<uint32_t> in =
          representablePicture(static_cast<int>(std::max(width, 1u)), static_cast<int>(std::max(height, 1u)), 1);
      std::vector<uint32_t> out(pixels + 2 * kGuard, kGuardValue);
      Instance instance(plugin, width, height);
      for (const double time : {0.0, 0.04, std::nan(""), -5.0, 1e300, 0.08}) {
        instance.plugin.update(instance.handle, time, in.data(), out.data() + kGuard);
      }
      instance.plugin.update2(instance.handle, 0.12, in.data(), nullptr, nullptr, out.data() + kGuard);
      instance.plugin.update(instance.handle, 0.16, nullptr, out.data() + kGuard);  // no input
      instance.plugin.update(instance.handle, 0.2, in.data(), nullptr);             // no output
      for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(out[i], kGuardValue) << "written before the frame";
        ASSERT_EQ(out[kGuard + pixels + i], kGuardValue) << "written after the frame";
      }
      for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(out[kGuard + i] >> 24, 0xFFu) << "pixel " << i << " not opaque";
      double value = 0.5;
      instance.plugin.setParamValue(instance.handle, &value, -1);
      instance.plugin.setParamValue(instance.handle, &value, 99);
      instance.plugin.setParamValue(instance.handle, nullptr, 0);
      instance.plugin.getParamValue(instance.handle, &value, 99);
      EXPECT_EQ(value, 0.5) << "an index out of range reads nothing";
    }
    // No instance at all.
    double value = 0.5;
    uint32_t pixel = 0;
    plugin.update(nullptr, 0, &pixel, &pixel);
    plugin.setParamValue(nullptr, &value, 0);
    plugin.destruct(nullptr);
  }
}

// A source never reads its input: MLT hands sliced sources a null pointer plus an offset.
TEST(Frei0rBadInput, ASourceNeverReadsTheInputPointer) {
  TempRegistry registry;
  Frei0rPlugin plugin("time_generator");
  Instance instance(plugin);
  std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
  instance.plugin.update(instance.handle, 0, reinterpret_cast<const uint32_t*>(uintptr_t{0x4000}), out.data());
  bool drawn = false;
  for (uint32_t p : out) drawn = drawn || (p & 0xFFFFFFu) != 0;
  EXPECT_TRUE(drawn) << "the clock draws its text";
}

// GStreamer sets properties from the application's thread while its streaming thread runs frames.
TEST(Frei0rThreads, ParametersSetOnAnotherThreadDuringFramesReachTheNextFrame) {
  TempRegistry registry;
  Frei0rPlugin plugin("glass");
  const int level = plugin.parameterIndex("level");
  Instance instance(plugin);
  const auto picture = representablePicture(kWidth, kHeight, 3);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) instance.set(level, (i % 6) / 6.0 + 0.01);
  });
  for (int i = 0; i < 40; ++i) instance.frame(i * 0.04, picture);
  stop = true;
  setter.join();
  instance.set(level, 0.99);
  Reference reference("glass");
  ASSERT_EQ(vexfx_set_parameter(reference.handle(), 0, "level", 5), VEXFX_OK);
  EXPECT_TRUE(equalFrames(instance.frame(2.0, picture), reference.frame(0, picture)));
}

// GStreamer builds an instance of every plug-in on its path whenever it scans: f0r_construct must neither
// wait for the registry store's lock nor start GL. A fresh process (this program again, so that no other
// test's GL is loaded in it) holds the lock and constructs every plug-in at 640 x 480; Mesa's EGL driver
// must not have been loaded when it is done.
namespace {

int constructEveryPluginWithTheLockHeld() {
  const int token = vexRegistryLock();
  if (token < 0) return 3;
  for (const std::string& module : allModules()) {
    void* handle = dlopen(pluginPath(module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return 4;
    auto construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(handle, "f0r_construct"));
    auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(handle, "f0r_destruct"));
    f0r_instance_t instance = construct(640, 480);
    if (instance == nullptr) return 5;
    destruct(instance);
  }
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  const std::string loaded = text.str();
  const bool gl = loaded.find("libEGL_mesa") != std::string::npos || loaded.find("_dri.so") != std::string::npos ||
                  loaded.find("libgallium") != std::string::npos;
  vexRegistryUnlock(token);
  return gl ? 6 : 0;
}

// The fresh process does its work before any test runs, and ends.
const bool kConstructChild = [] {
  if (std::getenv("VEXFX_FREI0R_CONSTRUCT_CHILD") != nullptr) _exit(constructEveryPluginWithTheLockHeld());
  return false;
}();

}  // namespace

TEST(Frei0rConstruct, TakesNoRegistryLockAndStartsNoGl) {
  TempRegistry registry;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VEXFX_FREI0R_CONSTRUCT_CHILD", "1", 1);
    execl("/proc/self/exe", "frei0r_plugin_tests", static_cast<char*>(nullptr));
    _exit(2);
  }
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "f0r_construct waited for the registry lock";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child died";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no exec, 3: no lock, 4: no plug-in, 5: no instance, 6: GL was started";
}

// MLT's slices (threads=4): one instance of 320 x 60 called on the four slices of a 320 x 240 frame, one
// after the other or at once. The module would see four small frames; the whole frame passes through
// instead, from the first frame on.
TEST(Frei0rSlices, SlicesOfOneFramePassThroughWhole) {
  TempRegistry registry;
  void* slicer = dlopen(VEXFX_MLT_SLICER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(slicer, nullptr) << dlerror();
  using SlicerRun = void (*)(void*, void*, double, const uint32_t*, uint32_t*, int, int, int, int);
  auto run = reinterpret_cast<SlicerRun>(dlsym(slicer, "slicer_run"));
  ASSERT_NE(run, nullptr);
  for (const char* module : {"edge", "raster_scroll"}) {
    for (const int concurrent : {0, 1}) {
      SCOPED_TRACE(std::string(module) + (concurrent ? " at once" : " one after the other"));
      Frei0rPlugin plugin(module);
      Instance instance(plugin, kWidth, kHeight / 4);
      for (int frame = 0; frame < 4; ++frame) {
        const auto picture = representablePicture(kWidth, kHeight, frame);
        std::vector<uint32_t> out(picture.size());
        run(reinterpret_cast<void*>(plugin.update), instance.handle, frame / 30.0, picture.data(), out.data(), kWidth,
            kHeight, 4, concurrent);
        EXPECT_TRUE(equalFrames(out, picture)) << "frame " << frame;
      }
    }
  }
  {
    // A source's slices: black, whole.
    Frei0rPlugin plugin("time_generator");
    Instance instance(plugin, kWidth, kHeight / 4);
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight, 0x12345678u);
    run(reinterpret_cast<void*>(plugin.update), instance.handle, 0, nullptr, out.data(), kWidth, kHeight, 4, 0);
    EXPECT_TRUE(equalFrames(out, std::vector<uint32_t>(out.size(), 0xFF000000u)));
  }
  // MLT without slices (one slice a frame), its last frame repeated on the same time: the module runs.
  Frei0rPlugin plugin("edge");
  Instance instance(plugin);
  Reference reference("edge");
  const auto picture = representablePicture(kWidth, kHeight, 5);
  for (int repeat = 0; repeat < 3; ++repeat) {
    std::vector<uint32_t> out(picture.size());
    run(reinterpret_cast<void*>(plugin.update), instance.handle, 1.0, picture.data(), out.data(), kWidth, kHeight, 1,
        0);
    EXPECT_TRUE(equalFrames(out, reference.frame(0, picture))) << "repeat " << repeat;
  }
  {
    // A source's last time rendered again into another buffer that happens to lie whole frames away, as
    // melt does at the end of a clip: both are whole frames, and the first keeps its picture.
    Frei0rPlugin source("time_generator");
    Instance clock(source);
    const size_t framePixels = static_cast<size_t>(kWidth) * kHeight;
    std::vector<uint32_t> buffers(3 * framePixels, 0x12345678u);
    const auto black = [&](size_t frame) {
      return std::all_of(buffers.begin() + frame * framePixels, buffers.begin() + (frame + 1) * framePixels,
                         [](uint32_t p) { return (p & 0xFFFFFFu) == 0; });
    };
    for (const size_t frame : {0, 2}) {
      run(reinterpret_cast<void*>(source.update), clock.handle, 1.3, nullptr, buffers.data() + frame * framePixels,
          kWidth, kHeight, 1, 0);
    }
    EXPECT_FALSE(black(0)) << "the first render of the time";
    EXPECT_FALSE(black(2)) << "the second render of the time";
  }
  {
    // A filter's last time rendered again and again, its inputs and outputs two frames apart in memory
    // (MLT's pool hands out blocks of twice a power-of-two frame): whole frames, each filtered, none put
    // back afterwards.
    Frei0rPlugin filter("edge");
    Instance whole(filter);
    const size_t framePixels = static_cast<size_t>(kWidth) * kHeight;
    std::vector<uint32_t> inputs(5 * framePixels), outputs(5 * framePixels);
    for (size_t frame = 0; frame < 5; frame += 2) {
      std::copy(picture.begin(), picture.end(), inputs.begin() + frame * framePixels);
      run(reinterpret_cast<void*>(filter.update), whole.handle, 2.0, inputs.data() + frame * framePixels,
          outputs.data() + frame * framePixels, kWidth, kHeight, 1, 0);
    }
    const auto filtered = reference.frame(0, picture);
    for (size_t frame = 0; frame < 5; frame += 2) {
      const std::vector<uint32_t> out(outputs.begin() + frame * framePixels,
                                      outputs.begin() + (frame + 1) * framePixels);
      EXPECT_TRUE(equalFrames(out, filtered)) << "the render at " << frame << " frames";
    }
  }
  dlclose(slicer);
}

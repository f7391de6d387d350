// A host that unloads and reloads a module file again and again: the process must not grow with each
// reload. The library is loaded from its own file each time, as a host does, driven through one whole
// lifecycle, and unloaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/host_binding.h"
#include "core/module_abi.h"
#include "engine/module_loader.h"
#include "tests/support/test_host.h"
#include "vexplatform/objects.h"
#include "vexplatform/wgl.h"

namespace fs = std::filesystem;

namespace vexfx::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class Reloading : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The news generator reads (and creates) vi_rodo.txt where the process is.
    char pattern[] = "/tmp/vexfx-reload-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream("vi_rodo.txt", std::ios::binary) << "first line\r\n\x83\x6A\x83\x85\x81\x5B\x83\x58\r\nthird\r\n";
    ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &directDraw_), DD_OK);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(320, 240);
    ASSERT_EQ(directDraw_->CreateSurface(&desc, &frame_, nullptr), DD_OK);
    const uint32_t dd = vexHandleOf(directDraw_), surface = vexHandleOf(frame_);
    const uint32_t values[6] = {dd, dd, dd, dd, surface, surface};
    for (int i = 0; i < 6; ++i) registry_.setValue32(kDirectDrawKeyPath, kDirectDrawValueNames[i], values[i]);
    registry_.setValue32(kScreen2KeyPath, kWindowScreenValueName, 1);
  }
  void TearDown() override {
    if (frame_ != nullptr) frame_->Release();
    if (directDraw_ != nullptr) directDraw_->Release();
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Load (the engine's loader, straight from the file), CeateDll, StreamOutPlay, a few frames a second
  // apart, StreamOutStop, ReleaseDll, unload.
  void reload(const std::string& path) {
    const engine::ModuleLibrary library(path, engine::moduleNameOf(path));
    const bool generator = library.call(abi::kGetPluginType) == abi::kTypeGenerator;
    ASSERT_EQ(library.call(abi::kCeateDll), 1);
    library.call(abi::kStreamOutPlay);
    for (int frame = 0; frame < 6; ++frame) {
      clock_.advance(1500);
      if (generator) {
        library.GenerateOut(frame_);
      } else {
        library.EffectOut(frame_);
      }
    }
    library.call(abi::kStreamOutStop);
    library.call(abi::kReleaseDll);
  }

  TempRegistry registry_;
  FakeClock clock_;
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* frame_ = nullptr;
  fs::path dir_, previous_;
};

TEST_P(Reloading, EachReloadGivesBackWhatItTook) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
  const std::string module = GetParam();
  if (module.rfind("gl_", 0) == 0 && vexOffscreenGlAvailable() == 0) GTEST_SKIP() << "no offscreen GL here";
  const std::string path = modulePath(module);
  // A host keeps a little of its own for each reload (a log line, a name); here 100 bytes. Before the
  // platform mapped picture memory of its own, each freed 150 KB work surface sat under such a block,
  // the next one took fresh memory, and the process grew by a work surface a reload.
  std::vector<std::unique_ptr<char[]>> kept;
  constexpr int kWarmUp = 30, kMeasured = 120;
  for (int i = 0; i < kWarmUp; ++i) {
    reload(path);
    kept.emplace_back(new char[100]);
  }
  const long before = residentKb();
  for (int i = 0; i < kMeasured; ++i) {
    reload(path);
    kept.emplace_back(new char[100]);
  }
  const long grownKb = residentKb() - before;
  // The host's own 100 bytes a reload, and allocator slack: a few KB in all, though the GL driver's
  // threads have been seen to add some 500 KB on a loaded machine; a work surface a reload would be
  // 18000 KB, so 16 KB a reload still tells the two apart by far.
  EXPECT_LT(grownKb, kMeasured * 16) << module << " grew " << grownKb << " KB over " << kMeasured << " reloads";
}

INSTANTIATE_TEST_SUITE_P(Modules, Reloading,
                         ::testing::Values("raster_scroll", "delay", "edge", "time_generator", "news_generator",
                                           "gl_tunnel"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
}  // namespace vexfx::test

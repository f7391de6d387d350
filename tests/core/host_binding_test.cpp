// The binding as every module reads it, shown through raster_scroll (the first module to need it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/host_binding.h"
#include "engine/binding.h"
#include "tests/support/installed.h"
#include "tests/support/test_host.h"
#include "vexplatform/objects.h"
#include "vexplatform/testing.h"
#include "vexplatform/wgl.h"

using namespace vexfx::test;

TEST(HostBinding, MissingSharedKeyFailsAndLeavesAnEmptyKey) {
  TestHostOptions options;
  options.publishBinding = false;
  TestHost host("raster_scroll", options);
  ASSERT_FALSE(host.registry.keyExists(vexfx::kDirectDrawKeyPath));
  EXPECT_EQ(host.module.CeateDll(), 0);
  EXPECT_TRUE(host.registry.keyExists(vexfx::kDirectDrawKeyPath));
  // The key is there now but CommandDD2 is not: still nothing to settle.
  EXPECT_EQ(host.module.CeateDll(), 0);
  host.publishBinding();
  EXPECT_EQ(host.module.CeateDll(), 1);
  host.module.ReleaseDll();
}

TEST(HostBinding, AValueLongerThanFourBytesFailsAndTheNextReadStillWorks) {
  TestHost host("raster_scroll");
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // CommandDD is read just before CommandDD2.
  host.registry.setValue(vexfx::kDirectDrawKeyPath, "CommandDD", eight, sizeof eight);
  EXPECT_EQ(host.module.CeateDll(), 1);
  host.module.ReleaseDll();
}

TEST(HostBinding, ALongCommandDD2IsNotSettled) {
  TestHost host("raster_scroll");
  uint8_t six[6] = {};
  const uint32_t handle = host.directDrawHandle();
  std::memcpy(six, &handle, 4);
  host.registry.setValue(vexfx::kDirectDrawKeyPath, "CommandDD2", six, sizeof six);
  EXPECT_EQ(host.module.CeateDll(), 0);
}

TEST(HostBinding, CommandDD2ZeroOrMissing) {
  TestHost host("raster_scroll");
  host.registry.setValue32(vexfx::kDirectDrawKeyPath, "CommandDD2", 0);
  EXPECT_EQ(host.module.CeateDll(), 0);
  host.registry.removeValue(vexfx::kDirectDrawKeyPath, "CommandDD2");
  EXPECT_EQ(host.module.CeateDll(), 0);
}

TEST(HostBinding, TheFirstSettledObjectStaysForTheWholeLoad) {
  TestHost host("raster_scroll");
  ASSERT_EQ(host.module.CeateDll(), 1);
  host.module.ReleaseDll();

  IDirectDraw* other = nullptr;
  ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &other), DD_OK);
  host.registry.setValue32(vexfx::kDirectDrawKeyPath, "CommandDD2", vexHandleOf(other));
  // If the module took the new object, this failure would reach it.
  vexFailNextCreateSurface(other, 1);
  EXPECT_EQ(host.module.CeateDll(), 1);
  host.module.ReleaseDll();
  // And the first object is still the one it creates through.
  vexFailNextCreateSurface(host.directDraw(), 1);
  EXPECT_EQ(host.module.CeateDll(), 0);
  other->Release();
}

TEST(HostBinding, AStaleHandleFromAGoneObjectResolvesToNothing) {
  TestHost host("raster_scroll");
  IDirectDraw* gone = nullptr;
  ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &gone), DD_OK);
  const uint32_t staleHandle = vexHandleOf(gone);
  gone->Release();
  host.registry.setValue32(vexfx::kDirectDrawKeyPath, "CommandDD2", staleHandle);
  EXPECT_EQ(host.module.CeateDll(), 0);
}

TEST(HostBinding, WorkSurfaceCreationFailureFailsCeateDll) {
  TestHost host("raster_scroll");
  vexFailNextCreateSurface(host.directDraw(), 1);
  EXPECT_EQ(host.module.CeateDll(), 0);
  EXPECT_EQ(host.module.CeateDll(), 1);
  host.module.ReleaseDll();
}

TEST(HostBinding, ValuesOfAnyLengthAreSafe) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{1} << 20}) {
    TestHost host("raster_scroll");
    std::vector<uint8_t> value(length, 0xAB);
    const uint32_t handle = host.directDrawHandle();
    std::copy_n(reinterpret_cast<const uint8_t*>(&handle), std::min<size_t>(length, 4), value.begin());
    host.registry.setValue(vexfx::kDirectDrawKeyPath, "CommandDD2", value.data(), static_cast<uint32_t>(length));
    EXPECT_EQ(host.module.CeateDll(), 0) << "a " << length << "-byte CommandDD2 is not a 4-byte value";
  }
}

// A GL module's CheckDll needs the screen2 key and a WindowScreen that reads as 4 nonzero bytes; its
// CeateDll needs only the keys to exist.
TEST(HostBinding, GlCheckDllFollowsWindowScreen) {
  struct Case {
    std::vector<uint8_t> windowScreen;  // empty: the value is missing
    int32_t checkDll;
    int32_t ceateDll;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, 1, 1}, {{0, 0, 0, 0}, 0, 1}, {{1, 0}, 0, 0}, {{1, 0, 0, 0, 0, 0, 0, 0}, 0, 0}, {{}, 0, 0},
  };
  for (const Case& c : cases) {
    TestHostOptions options;
    options.publishScreen2 = false;
    TestHost host("gl_tunnel", options);
    host.registry.createKey(vexfx::kScreen2KeyPath);
    if (!c.windowScreen.empty()) {
      host.registry.setValue(vexfx::kScreen2KeyPath, vexfx::kWindowScreenValueName, c.windowScreen.data(),
                             static_cast<uint32_t>(c.windowScreen.size()));
    }
    EXPECT_EQ(host.module.CheckDll(), c.checkDll) << c.windowScreen.size() << "-byte WindowScreen";
    EXPECT_EQ(host.module.CeateDll(), c.ceateDll) << c.windowScreen.size() << "-byte WindowScreen";
    host.module.ReleaseDll();
  }
}

// A host that releases its DirectDraw object and publishes a new one while a module stays loaded (an
// embedding host recreating its objects): the module must never call the released object, and settles
// on the new one. While the settled object lives, a newer one is ignored, as always.
namespace {

struct HostObjects {
  HostObjects() {
    EXPECT_EQ(vexCreateDirectDraw(VEX_RGB565, &directDraw), DD_OK);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(320, 240);
    EXPECT_EQ(directDraw->CreateSurface(&desc, &frame, nullptr), DD_OK);
    publish();
  }
  ~HostObjects() { release(); }
  // Into the private registry of the test (VEXFX_REGISTRY points at it).
  void publish() const { vexfx::engine::publishBinding(vexHandleOf(directDraw), vexHandleOf(frame), 1); }
  void release() {
    if (frame != nullptr) frame->Release();
    if (directDraw != nullptr) directDraw->Release();
    frame = nullptr;
    directDraw = nullptr;
  }
  int32_t surfaceCount() const { return vexListSurfaces(directDraw, nullptr, 0); }
  IDirectDraw* directDraw = nullptr;
  IDirectDrawSurface* frame = nullptr;
};

int32_t runFrame(const LoadedModule& module, IDirectDrawSurface* frame) {
  return module.call(vexfx::abi::kGetPluginType) == vexfx::abi::kTypeGenerator ? module.GenerateOut(frame)
                                                                               : module.EffectOut(frame);
}

struct Kind {
  const char* module;
  bool makesSurfaces;  // a WorkSurface through the settled object
  bool gl;
};

class SettledObject : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // Every module is built (ModuleTable holds the build to that); a machine without offscreen GL skips
    // the GL kind, except under CI=true.
    if (GetParam().gl) VEXFX_REQUIRE_INSTALLED(vexOffscreenGlAvailable() != 0, "no offscreen GL here");
  }
};

}  // namespace

TEST_P(SettledObject, AReleasedObjectIsGivenUpForTheOneThatIsPublishedNow) {
  TempRegistry registry;
  FakeClock clock;
  LoadedModule module(modulePath(GetParam().module));
  auto first = std::make_unique<HostObjects>();
  ASSERT_EQ(module.CeateDll(), 1);
  module.StreamOutPlay();
  runFrame(module, first->frame);
  module.StreamOutStop();
  module.ReleaseDll();
  first->release();  // the host lets its objects go; the module stays loaded

  HostObjects second;
  const int32_t before = second.surfaceCount();
  ASSERT_EQ(module.CeateDll(), 1);
  if (GetParam().makesSurfaces) {
    EXPECT_GT(second.surfaceCount(), before) << "not made through the new object";
  }
  module.StreamOutPlay();
  clock.advance(40);
  runFrame(module, second.frame);
  module.StreamOutStop();
  module.ReleaseDll();

  // Released too, and nothing live published: as without a binding.
  second.release();
  EXPECT_EQ(module.CeateDll(), 0);
  module.ReleaseDll();
}

TEST_P(SettledObject, ALaterObjectIsIgnoredWhileTheSettledOneLives) {
  TempRegistry registry;
  FakeClock clock;
  LoadedModule module(modulePath(GetParam().module));
  HostObjects first;
  ASSERT_EQ(module.CeateDll(), 1);
  module.ReleaseDll();
  HostObjects second;  // published over the first
  const int32_t firstBefore = first.surfaceCount(), secondBefore = second.surfaceCount();
  ASSERT_EQ(module.CeateDll(), 1);
  if (GetParam().makesSurfaces) {
    EXPECT_GT(first.surfaceCount(), firstBefore);
  }
  EXPECT_EQ(second.surfaceCount(), secondBefore);
  module.StreamOutPlay();
  runFrame(module, first.frame);
  module.StreamOutStop();
  module.ReleaseDll();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SettledObject,
                         ::testing::Values(Kind{"raster_scroll", true, false}, Kind{"edge", false, false},
                                           Kind{"time_generator", true, false}, Kind{"gl_tunnel", true, true}),
                         [](const ::testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.module); });

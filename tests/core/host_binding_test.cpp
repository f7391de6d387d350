// The binding as every module reads it, shown through raster_scroll (the first module to need it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/host_binding.h"
#include "tests/support/test_host.h"
#include "vexplatform/objects.h"
#include "vexplatform/testing.h"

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

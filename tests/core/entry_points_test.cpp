#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_binding.h"
#include "tests/core/module_table.h"
#include "vexplatform/testing.h"

using namespace vexfx::test;
using vexfx::abi::EntryPoint;

namespace {

// The no-op entry points and their constant answers.
void expectConstantAnswers(const LoadedModule& module, const ModuleFacts& facts, IDirectDrawSurface* frame,
                           const std::vector<uint16_t>& frameBefore, TestHost& host) {
  EXPECT_EQ(module.call(vexfx::abi::kGetPluginType), facts.type);
  EXPECT_EQ(module.call(vexfx::abi::kGetPluginVersion), 2);
  EXPECT_EQ(module.call(vexfx::abi::kGetCapabilitySurfaceSize), facts.capability);
  EXPECT_EQ(module.call(vexfx::abi::kCompositionOut), 0);
  EXPECT_EQ(module.call(vexfx::abi::kStreamOutPause), 0);
  EXPECT_EQ(module.call(vexfx::abi::kOnForcus), 1);
  EXPECT_EQ(module.call(vexfx::abi::kOnUnforcus), 1);
  EXPECT_EQ(module.call(vexfx::abi::kOnKeyUntrigered), 1);
  // The entry of the other kind does nothing and leaves the frame alone.
  if (facts.type == 2) {
    EXPECT_EQ(module.GenerateOut(frame), 0);
  } else {
    EXPECT_EQ(module.EffectOut(frame), 0);
  }
  EXPECT_EQ(host.readFrame(), frameBefore);
}

}  // namespace

class EveryModule : public ::testing::TestWithParam<ModuleFacts> {};

TEST_P(EveryModule, AnswersItsNameAndConstantsBeforeAndAfterCeateDll) {
  const ModuleFacts& facts = GetParam();
  TestHost host(facts.file);
  char* name = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(host.module.GetPluginName(&name, &length), 1);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, facts.displayName);
  EXPECT_EQ(length, facts.nameLength);

  host.writeFrame(randomPixels(320 * 240, 7));
  const auto before = host.readFrame();
  expectConstantAnswers(host.module, facts, host.frame(), before, host);
  if (!facts.glCheck) {
    EXPECT_EQ(host.module.CheckDll(), 1);
  }

  // 1 from every module, a GL module too: without a GL context it is still created, and writes its
  // notice on every frame (GlModules.CeateDllAnswersOneWithoutAGlContext).
  ASSERT_EQ(host.module.CeateDll(), 1);
  expectConstantAnswers(host.module, facts, host.frame(), before, host);
  EXPECT_EQ(host.module.OnKeyTrigered(0), 1);
  EXPECT_EQ(host.module.OnKeyTrigered(456), 1);
  EXPECT_EQ(host.module.StreamOutPlay(), facts.streamOutPlayResult);
  EXPECT_EQ(host.module.StreamOutStop(), 0);
  EXPECT_EQ(host.module.ReleaseDll(), 1);
}

TEST_P(EveryModule, CheckDllWithoutTheSharedKey) {
  const ModuleFacts& facts = GetParam();
  TestHostOptions options;
  options.publishBinding = false;
  options.publishScreen2 = false;
  TestHost host(facts.file, options);
  EXPECT_EQ(host.module.CheckDll(), facts.glCheck ? 0 : 1);
}

TEST_P(EveryModule, CeateDllFailsOnAHandleThatResolvesToNothing) {
  const ModuleFacts& facts = GetParam();
  // news_generator makes no surface and goes on without a DirectDraw object.
  const bool needsDirectDraw = std::string(facts.file) != "news_generator";
  TestHost host(facts.file);
  // A value left by a host that has gone, or garbage: nothing in this process answers to it.
  for (const char* value : {"CommandDD", "CommandDD2", "ScreenDD", "ScreenDD2"}) {
    host.registry.setValue32(vexfx::kDirectDrawKeyPath, value, host.directDrawHandle() ^ 0x5A5A5A5Au);
  }
  EXPECT_EQ(host.module.CeateDll(), needsDirectDraw ? 0 : 1);
  EXPECT_TRUE(host.moduleSurfaces().empty());
  if (!needsDirectDraw) host.module.ReleaseDll();
  // Nothing was settled, so publishing the real object later works.
  host.publishBinding();
  EXPECT_EQ(host.module.CeateDll(), 1);
  host.module.ReleaseDll();
}

// A host that calls CeateDll twice without ReleaseDll: the module releases the surfaces it made the first
// time before making new ones, still works, and ReleaseDll leaves nothing behind.
TEST_P(EveryModule, ASecondCeateDllWithoutReleaseDllLeaksNoSurface) {
  const ModuleFacts& facts = GetParam();
  TestHost host(facts.file);
  ASSERT_EQ(host.module.CeateDll(), 1);
  const auto first = host.moduleSurfaces();
  EXPECT_EQ(first.size(), facts.surfaces);
  ASSERT_EQ(host.module.CeateDll(), 1);
  const auto second = host.moduleSurfaces();
  EXPECT_EQ(second.size(), facts.surfaces) << "the first CeateDll's surfaces were not released";
  host.module.StreamOutPlay();
  host.writeFrame(randomPixels(320 * 240, 5));
  host.clock.advance(40);
  host.runFrame();
  host.clock.advance(40);
  host.runFrame();
  EXPECT_EQ(host.module.ReleaseDll(), 1);
  EXPECT_TRUE(host.moduleSurfaces().empty());
}

// A host that unloads a module it created and played without StreamOutStop or ReleaseDll: what the module
// still held (its surfaces; under the sanitizers, every object) is freed with the library.
TEST_P(EveryModule, UnloadingWithoutReleaseDllFreesWhatTheModuleHeld) {
  const ModuleFacts& facts = GetParam();
  TestHost host(facts.file);
  {
    LoadedModule other(modulePath(facts.file));  // a second, private load through the same host objects
    ASSERT_EQ(other.CeateDll(), 1);
    other.StreamOutPlay();
    host.writeFrame(randomPixels(320 * 240, 9));
    for (int frame = 0; frame < 2; ++frame) {
      host.clock.advance(40);
      if (facts.type == 3) {
        other.GenerateOut(host.frame());
      } else {
        other.EffectOut(host.frame());
      }
    }
    EXPECT_EQ(host.moduleSurfaces().size(), facts.surfaces);
  }
  EXPECT_TRUE(host.moduleSurfaces().empty()) << "the surfaces went with the library";
}

TEST_P(EveryModule, FrameCallsWithoutCeateDllOrWithANullFrameTouchNothing) {
  const ModuleFacts& facts = GetParam();
  TestHost host(facts.file);
  host.writeFrame(randomPixels(320 * 240, 3));
  const auto before = host.readFrame();
  host.runFrame();  // no CeateDll yet
  EXPECT_EQ(host.readFrame(), before);
  EXPECT_EQ(host.module.OnKeyTrigered(200), 1);
  if (host.module.CeateDll() == 1) {
    host.module.EffectOut(nullptr);
    host.module.GenerateOut(nullptr);
    host.module.ReleaseDll();
  }
}

// A GL module whose context cannot be made is still created: CeateDll answers 1, and every frame gets
// the notice at the top left and answers 0.
TEST(GlModules, CeateDllAnswersOneWithoutAGlContext) {
  int glModules = 0;
  for (const ModuleFacts& facts : allModules()) {
    if (!facts.glCheck) continue;
    ++glModules;
    SCOPED_TRACE(facts.file);
    TestHost host(facts.file);
    vexFailNextGlContext(1);
    ASSERT_EQ(host.module.CeateDll(), 1);
    vexFailNextGlContext(0);
    host.module.StreamOutPlay();
    host.fillFrame(0xFFFF);
    host.clock.advance(33);
    EXPECT_EQ(host.runFrame(), 0);
    const auto picture = host.readFrame();
    EXPECT_NE(std::count(picture.begin(), picture.begin() + 320 * 20, uint16_t{0xFFFF}), 320 * 20)
        << "the notice is written at the top left";
    EXPECT_EQ(std::count(picture.begin() + 320 * 40, picture.end(), uint16_t{0xFFFF}), 320 * 200)
        << "the rest of the frame is the host's";
    EXPECT_EQ(host.module.ReleaseDll(), 1);
  }
  EXPECT_EQ(glModules, 4);
}

// The table and the build name the same modules: the configured list (VEXFX_BUILT_MODULES, the build's
// module targets, comma-separated) and the files in modules/.
TEST(ModuleTable, ListsExactlyTheModulesTheBuildMakes) {
  std::vector<std::string> configured;
  std::string list = VEXFX_BUILT_MODULES;
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(',', start), list.size());
    if (end > start) configured.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  std::sort(configured.begin(), configured.end());
  EXPECT_EQ(moduleNamesListed(), configured) << "the build's module targets";
  EXPECT_EQ(moduleNamesListed(), moduleFilesBuilt()) << "the files in " << moduleDirectory();
  EXPECT_EQ(allModules().size(), 13u);
}

INSTANTIATE_TEST_SUITE_P(Built, EveryModule, ::testing::ValuesIn(allModules()),
                         [](const ::testing::TestParamInfo<ModuleFacts>& p) { return std::string(p.param.file); });

#include <gtest/gtest.h>

#include <cstring>

#include "core/host_binding.h"
#include "tests/core/module_table.h"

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

  const int32_t created = host.module.CeateDll();
  if (created == 1) {
    expectConstantAnswers(host.module, facts, host.frame(), before, host);
    EXPECT_EQ(host.module.OnKeyTrigered(0), 1);
    EXPECT_EQ(host.module.OnKeyTrigered(456), 1);
    EXPECT_EQ(host.module.StreamOutPlay(), facts.streamOutPlayResult);
    EXPECT_EQ(host.module.StreamOutStop(), 0);
    EXPECT_EQ(host.module.ReleaseDll(), 1);
  } else {
    // Only a GL module may fail here, on a machine where no GL context can be made.
    EXPECT_TRUE(facts.glCheck) << facts.file << ": CeateDll returned " << created;
  }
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
  if (std::string(facts.file) == "news_generator") GTEST_SKIP() << "news_generator runs without DirectDraw";
  TestHost host(facts.file);
  // A value left by a host that has gone, or garbage: nothing in this process answers to it.
  for (const char* value : {"CommandDD", "CommandDD2", "ScreenDD", "ScreenDD2"}) {
    host.registry.setValue32(vexfx::kDirectDrawKeyPath, value, host.directDrawHandle() ^ 0x5A5A5A5Au);
  }
  EXPECT_EQ(host.module.CeateDll(), 0);
  // Nothing was settled, so publishing the real object later works.
  host.publishBinding();
  const int32_t created = host.module.CeateDll();
  if (!facts.glCheck) {
    EXPECT_EQ(created, 1);
  }
  if (created == 1) host.module.ReleaseDll();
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

INSTANTIATE_TEST_SUITE_P(Built, EveryModule, ::testing::ValuesIn(builtModules()),
                         [](const ::testing::TestParamInfo<ModuleFacts>& p) { return std::string(p.param.file); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryModule);

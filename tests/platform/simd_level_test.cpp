// The one SIMD switch: how VEXFX_SIMD and VEXFX_NO_SIMD choose the level, and that this run of the
// suite is at the level CTest asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vexplatform/simd.h"

// Checks the choice of level in two ways. The table passes both settings and the processor's level
// as arguments, so its cases need neither a changed environment nor a certain processor. The
// second test reads the real environment and compares the level this process runs at with it.
TEST(SimdLevel, TheSwitchChoosesLowersOrRefuses) {
  struct Case {
    const char* simd;
    const char* noSimd;
    int32_t cpu;
    int32_t level;
    const char* message;  // empty: nothing to say
  };
  const Case cases[] = {
      {nullptr, nullptr, VEX_SIMD_AVX2, VEX_SIMD_AVX2, ""},
      {"", nullptr, VEX_SIMD_SSSE3, VEX_SIMD_SSSE3, ""},
      {"c", nullptr, VEX_SIMD_AVX2, VEX_SIMD_C, ""},
      {"sse2", nullptr, VEX_SIMD_AVX2, VEX_SIMD_SSE2, ""},
      {"ssse3", nullptr, VEX_SIMD_AVX2, VEX_SIMD_SSSE3, ""},
      {"avx2", nullptr, VEX_SIMD_AVX2, VEX_SIMD_AVX2, ""},
      {nullptr, "1", VEX_SIMD_AVX2, VEX_SIMD_C, ""},
      {"avx2", "1", VEX_SIMD_AVX2, VEX_SIMD_C, ""},  // VEXFX_NO_SIMD=1 wins
      {"sse2", "0", VEX_SIMD_AVX2, VEX_SIMD_SSE2, ""},
      {"avx2", nullptr, VEX_SIMD_SSE2, VEX_SIMD_SSE2, "VEXFX_SIMD=avx2: this processor has only sse2; using sse2"},
      {"AVX2", nullptr, VEX_SIMD_AVX2, VEX_SIMD_C, "VEXFX_SIMD=AVX2 is not one of c, sse2, ssse3, avx2; using c"},
      {"neon", "0", VEX_SIMD_AVX2, VEX_SIMD_C, "VEXFX_SIMD=neon is not one of c, sse2, ssse3, avx2; using c"},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so a call that has nothing to say must still clear the buffer to match "".
    char message[160] = "stale";
    EXPECT_EQ(vexChooseSimdLevel(c.simd, c.noSimd, c.cpu, message, sizeof message), c.level)
        << (c.simd ? c.simd : "(unset)") << " / " << (c.noSimd ? c.noSimd : "(unset)");
    EXPECT_STREQ(message, c.message);
  }
  // An unknown name would normally produce a message; with no buffer the level must still come
  // back.
  EXPECT_EQ(vexChooseSimdLevel("x", nullptr, VEX_SIMD_AVX2, nullptr, 0), VEX_SIMD_C) << "no room for a message";
}

TEST(SimdLevel, ThisRunIsAtTheLevelItAskedFor) {
  const char* asked = std::getenv("VEXFX_SIMD");
  if (asked == nullptr) asked = "";
  const char* noSimd = std::getenv("VEXFX_NO_SIMD");
  // Unset and empty both mean the processor's own level. Asking for more than the processor has
  // fails here, since the level is lowered but the expected name is not.
  std::string expected = asked[0] != '\0' ? asked : vexSimdLevelName(vexCpuSimdLevel());
  // Comes last because "1" overrides a named level, as in the table.
  if (noSimd != nullptr && std::string(noSimd) == "1") expected = "c";
  EXPECT_EQ(vexSimdLevelName(vexSimdLevel()), expected);
  EXPECT_LE(vexSimdLevel(), vexCpuSimdLevel());
  EXPECT_STREQ(vexSimdLevelName(VEX_SIMD_SSSE3), "ssse3");
  EXPECT_STREQ(vexSimdLevelName(7), "?");
}

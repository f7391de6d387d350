/*
 * Settles one SIMD level for the whole process: the processor's best, unless the environment asks
 * for a lower one. The choice itself depends only on its arguments; vexSimdLevel supplies the
 * environment and keeps the answer.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexplatform/simd.h"

namespace {

// A name's index is its level, so the order here must follow the level values, lowest first.
constexpr const char* kLevelNames[] = {"c", "sse2", "ssse3", "avx2"};
constexpr int32_t kLevelCount = 4;

}  // namespace

const char* vexSimdLevelName(int32_t level) { return level >= 0 && level < kLevelCount ? kLevelNames[level] : "?"; }

int32_t vexCpuSimdLevel(void) {
#if defined(__x86_64__) || defined(__i386__)
  // __builtin_cpu_supports takes only a literal, hence one call per level.
  if (__builtin_cpu_supports("avx2")) return VEX_SIMD_AVX2;
  if (__builtin_cpu_supports("ssse3")) return VEX_SIMD_SSSE3;
  if (__builtin_cpu_supports("sse2")) return VEX_SIMD_SSE2;
#endif
  return VEX_SIMD_C;
}

int32_t vexChooseSimdLevel(const char* simd, const char* noSimd, int32_t cpuLevel, char* message, size_t capacity) {
  if (message != nullptr && capacity > 0) message[0] = '\0';
  // Exactly "1" forces plain C, even when simd names a valid level.
  if (noSimd != nullptr && std::strcmp(noSimd, "1") == 0) return VEX_SIMD_C;
  if (simd == nullptr || simd[0] == '\0') return cpuLevel;
  for (int32_t level = 0; level < kLevelCount; ++level) {
    if (std::strcmp(simd, kLevelNames[level]) != 0) continue;
    // With cpuLevel 2 (ssse3), "sse2" returns 1 as asked, while "avx2" is 3 and falls through to a
    // message and 2.
    if (level <= cpuLevel) return level;
    if (message != nullptr && capacity > 0) {
      std::snprintf(message, capacity, "VEXFX_SIMD=%s: this processor has only %s; using %s", simd,
                    vexSimdLevelName(cpuLevel), vexSimdLevelName(cpuLevel));
    }
    return cpuLevel;
  }
  if (message != nullptr && capacity > 0) {
    std::snprintf(message, capacity, "VEXFX_SIMD=%s is not one of c, sse2, ssse3, avx2; using c", simd);
  }
  return VEX_SIMD_C;
}

int32_t vexSimdLevel(void) {
  // Initialised once, even with threads racing, so the message prints at most once and later
  // environment changes have no effect.
  static const int32_t level = [] {
    char message[160];
    const int32_t chosen = vexChooseSimdLevel(std::getenv("VEXFX_SIMD"), std::getenv("VEXFX_NO_SIMD"),
                                              vexCpuSimdLevel(), message, sizeof message);
    if (message[0] != '\0') std::fprintf(stderr, "vexfx: %s\n", message);
    return chosen;
  }();
  return level;
}

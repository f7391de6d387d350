// Run at configure time: prints the SIMD levels this processor has, as a CMake list ("c;sse2;...").
// Built from the platform's own detection so the tests' levels and the kernels' can never disagree.
#include "platform/cpu/simd_level.cpp"

int main() {
  for (int32_t level = VEX_SIMD_C; level <= vexCpuSimdLevel(); ++level) {
    std::printf("%s%s", level > VEX_SIMD_C ? ";" : "", vexSimdLevelName(level));
  }
  return 0;
}

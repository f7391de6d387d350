// Shared pieces of the benchmark harness.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace vexfx::bench {

constexpr size_t kFramePixels = 320 * 240;
constexpr size_t kFrameBytes = kFramePixels * 2;

// Records that the benchmark `name` should cost at most `ratio` times the memcpy floor, or `ratio` times
// the benchmark `baseline` when one is given. Returns true so it can initialise a static.
bool target(const std::string& name, double ratio, const std::string& baseline = "memcpy_frame");
// Records that `name` is printed as a ratio to `baseline`, with no target.
bool compareWith(const std::string& name, const std::string& baseline);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Page-aligned frame-sized buffers, as the floor uses.
inline std::unique_ptr<uint16_t, FreeDeleter> alignedFrame() {
  return std::unique_ptr<uint16_t, FreeDeleter>(static_cast<uint16_t*>(std::aligned_alloc(4096, kFrameBytes)));
}

// What a kernel's vector form needs of the processor: false, with the benchmark skipped, when it lacks it.
enum class Needs { kNothing, kSsse3, kAvx2 };
inline bool formAvailable(benchmark::State& state, Needs needs) {
  if (needs == Needs::kSsse3 && !__builtin_cpu_supports("ssse3")) {
    state.SkipWithError("no SSSE3");
    return false;
  }
  if (needs == Needs::kAvx2 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return false;
  }
  return true;
}

}  // namespace vexfx::bench

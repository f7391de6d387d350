// Benchmarking one module's frame entry through the test host, with the clock advancing one 30 fps frame
// per iteration. The frame starts as the test pattern and then carries the module's own output on: the
// kernels have no data-dependent branches, and pausing the timer around a refill would cost more than
// many of the frames being measured.
#pragma once

#include <string>

#include "bench/bench_support.h"
#include "tests/support/test_host.h"

namespace vexfx::bench {

// Optional per-benchmark preparation after CeateDll/StreamOutPlay (keys, modes).
using PrepareFn = void (*)(test::TestHost& host);

inline void runModuleFrames(benchmark::State& state, const std::string& module, VexPixelLayout layout,
                            PrepareFn prepare = nullptr, uint32_t stepMs = 33) {
  test::TestHostOptions options;
  options.layout = layout;
  test::TestHost host(module, options);
  if (host.createAndPlay() != 1) {
    state.SkipWithError(("CeateDll failed for " + module).c_str());
    return;
  }
  if (prepare != nullptr) prepare(host);
  const auto input = test::gradientFrame(layout);
  host.writeFrame(input);
  for (auto _ : state) {
    host.clock.advance(stepMs);
    benchmark::DoNotOptimize(host.runFrame());
  }
  host.module.ReleaseDll();
}

}  // namespace vexfx::bench

// Runs every benchmark, then prints each one as a ratio to its baseline measured in the same run (the
// memcpy of one frame, unless it names another) and whether it meets its target.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench/bench_support.h"

namespace vexfx::bench {

namespace {

struct Target {
  double ratio;
  std::string baseline;
};

std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> all;
  return all;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      nsPerFrame_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  // Exit status: 1 when a target was missed.
  int summarise() const {
    int missed = 0;
    std::printf("\n%-48s %12s %10s %10s  %s\n", "benchmark", "ns/frame", "ratio", "target", "baseline");
    for (const auto& [name, ns] : nsPerFrame_) {
      const auto found = targets().find(name);
      const std::string baseline = found != targets().end() ? found->second.baseline : "memcpy_frame";
      const auto base = nsPerFrame_.find(baseline);
      if (base == nsPerFrame_.end() || base->second <= 0) {
        std::printf("%-48s %12.0f %10s\n", name.c_str(), ns, "-");
        continue;
      }
      const double ratio = ns / base->second;
      if (found == targets().end()) {
        std::printf("%-48s %12.0f %9.2fx %10s  %s\n", name.c_str(), ns, ratio, "", baseline.c_str());
        continue;
      }
      const bool met = ratio <= found->second.ratio;
      missed += !met;
      std::printf("%-48s %12.0f %9.2fx %8.1fx %s  %s\n", name.c_str(), ns, ratio, found->second.ratio,
                  met ? "ok" : "MISSED", baseline.c_str());
    }
    return missed > 0 ? 1 : 0;
  }

 private:
  std::map<std::string, double> nsPerFrame_;
};

// The floor: copying one 320 x 240 16-bit frame between page-aligned buffers.
void memcpy_frame(benchmark::State& state) {
  auto src = alignedFrame();
  auto dst = alignedFrame();
  std::memset(src.get(), 0x5A, kFrameBytes);
  for (auto _ : state) {
    std::memcpy(dst.get(), src.get(), kFrameBytes);
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(memcpy_frame);

}  // namespace

bool target(const std::string& name, double ratio, const std::string& baseline) {
  targets()[name] = Target{ratio, baseline};
  return true;
}

}  // namespace vexfx::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vexfx::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.summarise();
}

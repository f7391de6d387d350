// Runs every benchmark, then prints each one as a ratio to its baseline measured in the same run (the
// memcpy of one frame, unless it names another) and whether it meets its target. With repetitions
// (--benchmark_repetitions=N, as `make bench` runs it) every figure is the median of the N runs, so one
// run disturbed by another process on the machine does not decide a ratio.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace vexfx::bench {

namespace {

struct Target {
  double ratio;  // 0: none, only the comparison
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
      if (run.error_occurred) continue;
      Timings& timings = timings_[run.run_name.str()];
      if (run.run_type == Run::RT_Iteration) timings.runs.push_back(run.GetAdjustedRealTime());
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        timings.median = run.GetAdjustedRealTime();
      }
    }
  }

  // Exit status: 1 when a target was missed.
  int summarise() const {
    std::map<std::string, double> nsPerFrame;
    bool medians = false;
    for (const auto& [name, timings] : timings_) {
      medians = medians || timings.median >= 0 || timings.runs.size() > 1;
      if (timings.median >= 0) {
        nsPerFrame[name] = timings.median;
      } else if (!timings.runs.empty()) {
        nsPerFrame[name] = median(timings.runs);
      }
    }
    int missed = 0;
    // The GL frames depend on how many threads Mesa's software rasteriser fills pixels with. Left to
    // itself it starts one per processor the process may run on, and none when that is one (BENCH_CPU):
    // it then draws on the calling thread.
    const char* rasteriserThreads = std::getenv("LP_NUM_THREADS");
    if (std::any_of(nsPerFrame.begin(), nsPerFrame.end(),
                    [](const auto& entry) { return entry.first.rfind("gl_", 0) == 0; })) {
      cpu_set_t allowed;
      const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
      const std::string threads = rasteriserThreads != nullptr ? "LP_NUM_THREADS=" + std::string(rasteriserThreads)
                                  : processors == 1
                                      ? "its default threads: none on one processor, it draws on the calling thread"
                                      : "its default threads (one per processor, " + std::to_string(processors) + ")";
      std::printf("\nGL frames on Mesa's software rasteriser with %s\n", threads.c_str());
    }
    std::printf("\n%-48s %12s %10s %10s  %s\n", "benchmark", medians ? "median ns" : "ns/frame", "ratio", "target",
                "baseline");
    for (const auto& [name, ns] : nsPerFrame) {
      const auto found = targets().find(name);
      const std::string baseline = found != targets().end() ? found->second.baseline : "memcpy_frame";
      const auto base = nsPerFrame.find(baseline);
      if (base == nsPerFrame.end() || base->second <= 0) {
        std::printf("%-48s %12.0f %10s\n", name.c_str(), ns, "-");
        continue;
      }
      const double ratio = ns / base->second;
      if (found == targets().end() || found->second.ratio <= 0) {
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
  struct Timings {
    std::vector<double> runs;  // one per repetition
    double median = -1;        // the library's own median aggregate, when it reported one
  };

  // The middle one of an odd count, the mean of the middle two of an even one.
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  std::map<std::string, Timings> timings_;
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

bool compareWith(const std::string& name, const std::string& baseline) { return target(name, 0, baseline); }

}  // namespace vexfx::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vexfx::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.summarise();
}

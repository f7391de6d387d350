// The two text generators, frame by frame once their glyphs are cached: a colour fill, a DC and one
// line of text.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/module_bench.h"

namespace vexfx::bench {

namespace {

// Style 1, the longest line of the clock.
void dateStyle(test::TestHost& host) { host.module.OnKeyTrigered(200); }

}  // namespace

static void time_generator_frame(benchmark::State& state) {
  runModuleFrames(state, "time_generator", VEX_RGB565, dateStyle);
}
BENCHMARK(time_generator_frame);
static const bool kTimeGeneratorTarget = target("time_generator_frame", 10.0);

static void news_generator_frame(benchmark::State& state) {
  // The module reads vi_rodo.txt from the current directory; give it one of its own for the run.
  const auto previous = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / ("vexfx-bench-news-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::ofstream("vi_rodo.txt", std::ios::binary)
      << "\x8D\xC5\x90V\x83j\x83\x85\x81[\x83X: \x90V\x82\xB5\x82\xA2\x8E\x9E\x8Cv Time Generator\r\nSecond line\r\n";
  runModuleFrames(state, "news_generator", VEX_RGB565);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(news_generator_frame);
static const bool kNewsGeneratorTarget = target("news_generator_frame", 10.0);

}  // namespace vexfx::bench

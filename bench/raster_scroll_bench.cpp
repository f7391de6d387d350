/*
 * Times the raster_scroll module's whole frame entry on RGB565 input.
 */
#include "bench/module_bench.h"

namespace vexfx::bench {

static void raster_scroll_frame(benchmark::State& state) { runModuleFrames(state, "raster_scroll", VEX_RGB565); }
BENCHMARK(raster_scroll_frame);
// BENCHMARK registers the function's own identifier, so this string has to follow any rename.
static const bool kRasterScrollTarget = target("raster_scroll_frame", 4.5);

}  // namespace vexfx::bench

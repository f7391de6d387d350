// Driving a GL module through the test host: frames at given clock readings with the arrow keys pressed
// after the first, and the tolerance its reference pictures are compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/picture.h"
#include "tests/support/test_host.h"

namespace vexfx::test {

inline constexpr int32_t kUpArrowKey = 200;
inline constexpr int32_t kDownArrowKey = 208;

// The clock readings of successive frames and the keys pressed after the first.
struct Frames {
  std::vector<uint32_t> timesMs;
  int ups = 0;
  int downs = 0;
};

// A fresh host for `moduleName`, CeateDll and StreamOutPlay, then one frame of `input` per clock reading;
// the last picture.
inline std::vector<uint16_t> renderFrames(const std::string& moduleName, const Frames& run,
                                          const std::vector<uint16_t>& input, VexPixelLayout layout) {
  TestHostOptions options;
  options.layout = layout;
  TestHost host(moduleName, options);
  EXPECT_EQ(host.createAndPlay(), 1);
  for (size_t i = 0; i < run.timesMs.size(); ++i) {
    if (i == 1) {
      for (int k = 0; k < run.ups; ++k) host.module.OnKeyTrigered(kUpArrowKey);
      for (int k = 0; k < run.downs; ++k) host.module.OnKeyTrigered(kDownArrowKey);
    }
    host.clock.set(run.timesMs[i]);
    host.writeFrame(input);
    EXPECT_EQ(host.runFrame(), 1);
  }
  return host.readFrame();
}

// GL rasterisers differ by a pixel here and there along edges, so 1% of the pixels may be off by more than
// 24 in a channel; a wrong axis, wave direction or depth order moves far more of the picture than that.
inline constexpr PictureTolerance kGlPictureTolerance{24, 0, 0.01};

}  // namespace vexfx::test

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

// One frame of `input` through `host` with the clock at `ms`, expected to answer 1; the picture.
inline std::vector<uint16_t> frameAt(TestHost& host, const std::vector<uint16_t>& input, uint32_t ms) {
  host.clock.set(ms);
  host.writeFrame(input);
  EXPECT_EQ(host.runFrame(), 1);
  return host.readFrame();
}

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
    frameAt(host, input, run.timesMs[i]);
  }
  return host.readFrame();
}

// GL rasterisers differ by a pixel here and there along edges, so 1% of the pixels may be off by more than
// 24 in a channel; a wrong axis, wave direction or depth order moves far more of the picture than that.
inline constexpr PictureTolerance kGlPictureTolerance{24, 0, 0.01};

// The share of an RGB565 frame's pixels off the reference tests/fixtures/<fileName> by more than the
// tolerance's channel difference: what a picture that must not pass for the reference is measured by.
inline double shareOffReference(const std::string& fileName, const std::vector<uint16_t>& frame) {
  return differenceFromReference(fileName, frame, VEX_RGB565, kGlPictureTolerance.channelTolerance).offShare();
}

}  // namespace vexfx::test

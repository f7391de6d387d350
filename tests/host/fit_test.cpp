// Pictures fitted into the frame through FFmpeg, in every kind of pixel format its decoders hand over:
// the part of the picture each fit shows must be the right part, whatever the layout of the pixels.
// (`make valgrind` runs these under valgrind too, which sees reads inside libswscale that ASan cannot.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/frame_io.h"

namespace fs = std::filesystem;
using namespace vexfx::host;

namespace {

constexpr int kFrameWidth = 320, kFrameHeight = 240;

// A 2000 x 240 white picture with two black 80 x 80 squares: one at the left of the middle 320 columns
// (the part --fit crop keeps), one at their bottom right.
constexpr int kSourceWidth = 2000, kSourceHeight = 240;
struct Square {
  int left, top;
};
constexpr Square kSquares[] = {{840, 0}, {1080, 160}};
constexpr int kSide = 80;

// Drawn in RGB, so that the picture is pure black and white in every format made from it (drawn in
// video-range YUV, FFmpeg's own conversion to 1 bit would dither the white into scattered black dots).
const std::string kSourceFilter =
    "color=c=white:s=2000x240,format=rgb24,drawbox=x=840:y=0:w=80:h=80:color=black:t=fill,"
    "drawbox=x=1080:y=160:w=80:h=80:color=black:t=fill";

// 'B' inside a square, 'W' outside; 0 within `margin` source pixels of an edge, where scaling blurs.
char expectedAt(double sx, double sy, double marginX, double marginY) {
  if (sx < 0 || sy < 0 || sx >= kSourceWidth || sy >= kSourceHeight) return 0;
  for (const Square& s : kSquares) {
    const bool insideX = sx >= s.left + marginX && sx < s.left + kSide - marginX;
    const bool insideY = sy >= s.top + marginY && sy < s.top + kSide - marginY;
    const bool nearX = sx >= s.left - marginX && sx < s.left + kSide + marginX;
    const bool nearY = sy >= s.top - marginY && sy < s.top + kSide + marginY;
    if (insideX && insideY) return 'B';
    if (nearX && nearY) return 0;
  }
  return 'W';
}

// The conversion to 16 bits dithers, so white comes out as 0xFFBA here and there: black and white are
// told apart with room to spare.
char classify(uint16_t rgb565) {
  const int r = rgb565 >> 11, g = (rgb565 >> 6) & 31, b = rgb565 & 31;
  if (r <= 6 && g <= 6 && b <= 6) return 'B';
  if (r >= 24 && g >= 24 && b >= 24) return 'W';
  return '?';
}

// Where frame pixel (x, y) comes from in the picture under each fit, and how many source pixels one
// frame pixel spans (for the margins). Returns false for pad's black bars.
bool sourceOf(Fit fit, int x, int y, double& sx, double& sy, double& spanX, double& spanY) {
  const double cx = x + 0.5, cy = y + 0.5;
  switch (fit) {
    case Fit::Crop:  // the middle 320 columns at their own size
      spanX = spanY = 1;
      sx = cx + (kSourceWidth - kFrameWidth) / 2.0;
      sy = cy;
      return true;
    case Fit::Stretch:
      spanX = double(kSourceWidth) / kFrameWidth, spanY = 1;
      sx = cx * spanX, sy = cy;
      return true;
    case Fit::Pad: {  // 320 x 38 rows (240 / 2000 * 320 = 38.4) from row 101
      constexpr int rows = 38, top = (kFrameHeight - rows) / 2;
      spanX = double(kSourceWidth) / kFrameWidth, spanY = double(kSourceHeight) / rows;
      if (y < top || y >= top + rows) return false;
      sx = cx * spanX, sy = (cy - top) * spanY;
      return true;
    }
  }
  return false;
}

class Fitting : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexfx-fit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // The picture in `pixelFormat`, written by FFmpeg as `file` (its extension picks the container).
  fs::path make(const std::string& pixelFormat, const std::string& file, const std::string& codec = "") {
    const fs::path path = dir / file;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + kSourceFilter + ",format=" + pixelFormat +
                                "' -frames:v 1 " + (codec.empty() ? "" : "-c:v " + codec + " ") + "-pix_fmt " +
                                pixelFormat + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Fits the picture with `fit` and checks every pixel away from the squares' edges.
  void check(const fs::path& picture, Fit fit, const char* what) {
    SourceOptions options;
    options.layout = VEX_RGB565;
    options.fit = fit;
    std::vector<uint16_t> frame(kFrameWidth * kFrameHeight, 0x1234);
    FrameTime time;
    auto source = openMediaSource(picture.string(), options);
    ASSERT_TRUE(source->read(frame.data(), time)) << what;
    int checked = 0;
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        double sx = 0, sy = 0, spanX = 1, spanY = 1;
        const char got = classify(frame[y * kFrameWidth + x]);
        if (!sourceOf(fit, x, y, sx, sy, spanX, spanY)) {
          ASSERT_EQ(got, 'B') << what << ": the bar at " << x << "," << y;
          continue;
        }
        // Two frame pixels of blur either side of an edge, in source pixels.
        const char expected = expectedAt(sx, sy, 2 * spanX, 2 * spanY);
        if (expected == 0) continue;
        ASSERT_EQ(got, expected) << what << ": frame pixel " << x << "," << y << " shows source " << sx << "," << sy;
        ++checked;
      }
    }
    EXPECT_GT(checked, fit == Fit::Pad ? 5000 : 40000) << what;
  }

  fs::path dir;
};

TEST_F(Fitting, OneBitPicturesShowTheRightPartUnderEveryFit) {
  const struct {
    const char* what;
    const char* pixelFormat;
    const char* file;
  } pictures[] = {
      {"PBM (monow)", "monow", "picture.pbm"},
      {"1-bit PNG (monob)", "monob", "picture.png"},
      {"paletted PNG (pal8)", "pal8", "paletted.png"},
  };
  for (const auto& p : pictures) {
    const fs::path picture = make(p.pixelFormat, p.file);
    for (const auto& [fit, name] : {std::pair{Fit::Crop, "crop"}, {Fit::Pad, "pad"}, {Fit::Stretch, "stretch"}}) {
      check(picture, fit, (std::string(p.what) + " --fit " + name).c_str());
    }
  }
}

TEST_F(Fitting, EveryKindOfPixelLayoutIsCroppedAtTheRightPlace) {
  // Planar, semi-planar, packed, subsampled 4:2:0 to 4:1:0, 16-bit, with alpha, 4 bits in a byte, 3:3:2:
  // raw in NUT, which keeps any format as it is.
  for (const char* format :
       {"yuv420p", "yuv422p", "yuv444p", "yuv410p", "nv12", "yuyv422", "uyvy422", "gbrp", "gray", "gray16le",
        "yuva420p", "rgb565le", "rgba", "bgr4_byte", "rgb8", "pal8", "monob", "monow"}) {
    const fs::path picture = make(format, std::string(format) + ".nut", "rawvideo");
    check(picture, Fit::Crop, format);
  }
}

}  // namespace

// The filter that brings a video's pictures down to the frame, chosen by measurement: each candidate's
// frames against a Lanczos scale of the same pictures (FFmpeg's, with accurate rounding and full chroma),
// in 8-bit RGB, on 1080p pictures of three kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "host/frame_io.h"
#include "host/png_io.h"

namespace fs = std::filesystem;
using namespace vexfx::host;

namespace {

constexpr int kFrames = 3;

// A command that cannot be started, or that writes nothing, gives an empty vector; the caller's
// size check turns that into a failure.
std::vector<uint8_t> readAll(const std::string& command) {
  std::vector<uint8_t> bytes;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    pclose(pipe);
  }
  return bytes;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

}  // namespace

TEST(DownscaleChoice, TheHostsFilterIsTheClosestToAHighQualityScaleOnAverageAndNeverFarBehind) {
  // A writable array, because mkdtemp puts the real name in place of the X's.
  char pattern[] = "/tmp/vexfx-scale-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const std::map<ScaleFilter, const char*> candidates = {
      {ScaleFilter::Area, "area"}, {ScaleFilter::Bilinear, "bilinear"}, {ScaleFilter::Bicubic, "bicubic"}};
  std::map<ScaleFilter, double> sum;
  std::vector<std::map<ScaleFilter, double>> byPicture;
  for (const char* source : {"testsrc2", "mandelbrot", "smptehdbars"}) {
    const fs::path video = dir / (std::string(source) + ".mkv");
    // The candidates and the reference both decode this one file, so the loss from encoding is
    // common to them and does not favour a filter.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(source) +
                             "=size=1920x1080:rate=30 -frames:v " + std::to_string(kFrames) +
                             " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + video.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::vector<uint8_t> reference =
        readAll("ffmpeg -nostdin -v error -i '" + video.string() +
                "' -vf scale=320:240:flags=lanczos+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgb24 -");
    // 3 frames of 320 x 240 pixels at 3 bytes each: 691200 bytes.
    ASSERT_EQ(reference.size(), kFrames * kFramePixels * 3) << source;
    std::map<ScaleFilter, double> scores;
    for (const auto& [filter, name] : candidates) {
      SourceOptions options;
      // The reference squeezes 16:9 into 320 x 240 without keeping the aspect, so the host has to
      // stretch as well or the pixels would not line up.
      options.fit = Fit::Stretch;
      options.filter = filter;
      auto input = openSource(video.string(), options);
      std::vector<uint16_t> frame(kFramePixels);
      std::vector<uint8_t> rgb(kFramePixels * 3), all;
      FrameTime time;
      while (input->read(frame.data(), time)) {
        // The host's frames are RGB565, so each candidate's score includes the same kind of loss
        // from the dropped bits.
        expandToRgb(frame.data(), kFramePixels, VEX_RGB565, rgb.data());
        all.insert(all.end(), rgb.begin(), rgb.end());
      }
      ASSERT_EQ(all.size(), reference.size()) << source << " " << name;
      scores[filter] = psnr(all, reference);
      sum[filter] += scores[filter];
      std::printf("%-12s %-9s %.2f dB\n", source, name, scores[filter]);
    }
    byPicture.push_back(scores);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  // Taken from default options, so a change of the host's default filter is put to this test
  // without an edit here.
  const ScaleFilter chosen = SourceOptions{}.filter;
  ASSERT_TRUE(candidates.count(chosen));
  for (const auto& [filter, name] : candidates) {
    // Each filter has a score for each picture, so comparing sums gives the same order as
    // comparing averages.
    EXPECT_GE(sum[chosen], sum[filter]) << candidates.at(chosen) << " is behind " << name << " on average";
  }
  for (const auto& scores : byPicture) {
    double best = 0;
    for (const auto& [filter, score] : scores) best = std::max(best, score);
    // Allows 0.1 dB per picture: if the best filter reaches 35.00, the chosen one needs at least
    // 34.90.
    EXPECT_GE(scores.at(chosen), best - 0.1) << candidates.at(chosen) << " is far behind on a picture";
  }
}

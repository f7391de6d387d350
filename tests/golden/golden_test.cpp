// Golden sums: every module runs the same script (a generated moving pattern, a clock with steps, a gap
// of 4.7 hours and a step backwards, and the arrow keys) in both layouts, and each output frame's CRC-32
// is compared with the one-line references in tests/golden/<module>.txt. CTest runs this at every SIMD
// level, so a vector kernel that parts from its reference, or any change to what a module draws, shows
// as a failure here and as a diff of those files.
//
// The references are made at the plain reference level and looked at before they are kept:
//   VEXFX_UPDATE_FIXTURES=1 VEXFX_SIMD=c VEXFX_GL_DEVICE=software VEXFX_PICTURE_DIR=/tmp/golden
//   build/bin/golden_tests
// rewrites them and leaves every frame in /tmp/golden as a PNG.
//
// On a mismatch the report names the module, layout, level, frame and first differing pixel, and the
// expected and actual frames are saved beside the test as PNGs. The expected frame comes from the build's
// cache of frames that matched at level c (filled whenever the c run passes), or, when the cache lacks it,
// from a run of this test at level c in a child process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/module_table.h"
#include "tests/generators/generator_support.h"
#include "tests/support/picture.h"
#include "tests/support/test_host.h"
#include "vexplatform/calendar.h"
#include "vexplatform/simd.h"

#ifndef VEXFX_GOLDEN_DIR
#error "VEXFX_GOLDEN_DIR must name the tests/golden folder"
#endif
#ifndef VEXFX_GOLDEN_CACHE_DIR
#error "VEXFX_GOLDEN_CACHE_DIR must name the build's cache of golden frames"
#endif

extern char** environ;

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

constexpr uint32_t kWidth = vexfx::abi::kFrameWidth;
constexpr uint32_t kHeight = vexfx::abi::kFrameHeight;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// ---- The script ---------------------------------------------------------------------------------

struct ScriptFrame {
  uint32_t clockMs;
  std::vector<int32_t> keysBefore;  // OnKeyTrigered codes sent just before the frame
};

constexpr int32_t kUp = 200;
constexpr int32_t kDown = 208;
// 16 777 219 ms: at speed 1 the GL modules' clock products pass 2^24 and are rounded as floats.
constexpr uint32_t kLongGapMs = 16777219;
constexpr uint32_t kAfterGap = 1400 + kLongGapMs;

// Steps of a frame at 30 frames a second, a short and two long steps (the delay steps at 100 ms), the gap,
// a step 500 ms back, and later a gap of 4 s (the news moves on).
const std::vector<ScriptFrame>& script() {
  static const std::vector<ScriptFrame> frames = {
      {1000, {}},
      {1033, {}},
      {1066, {}},
      {1100, {kUp}},
      {1133, {}},
      {1166, {}},
      {1200, {}},
      {1300, {kDown}},
      {1400, {}},
      {kAfterGap, {}},
      {kAfterGap + 33, {}},
      {kAfterGap + 66, {kUp, kUp}},
      {kAfterGap - 434, {}},  // 500 ms back
      {kAfterGap - 401, {}},
      {kAfterGap - 368, {}},
      {kAfterGap - 268, {kDown}},
      {kAfterGap + 3781, {}},
      {kAfterGap + 3814, {0x1C8}},  // low byte 200: another up
      {kAfterGap + 3847, {}},
      {kAfterGap + 3880, {}},
  };
  return frames;
}

// The calendar the Time Generator reads: Thursday 29 February 2024, 23:59:58 UTC at the first frame,
// moving with the frame clock (whole seconds), so the date, the weekday and the month change in the run.
constexpr time_t kCalendarStart = 1709251198;

// The moving test pattern of frame f: colour bars sliding right, a diagonal colour field drifting, a grey
// ramp, a block of seeded noise and a square with a white rim moving over the field. Hard edges, smooth
// ramps, saturated and dark colours everywhere.
std::vector<uint16_t> pattern(VexPixelLayout layout, int f) {
  static constexpr uint32_t kBars[8][3] = {{31, 31, 31}, {31, 31, 0}, {0, 31, 31}, {0, 31, 0},
                                           {31, 0, 31},  {31, 0, 0},  {0, 0, 31},  {0, 0, 0}};
  std::vector<uint16_t> frame(kPixels);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t r, g, b;
      if (y < 40) {
        const auto* bar = kBars[((x + kWidth - (3 * static_cast<uint32_t>(f)) % kWidth) % kWidth) / 40];
        r = bar[0], g = bar[1], b = bar[2];
      } else if (y < 200) {
        r = ((x + 3 * static_cast<uint32_t>(f)) / 4) & 31;
        g = (y - 40) * 31 / 159;
        b = ((x + y + 5 * static_cast<uint32_t>(f)) / 6) & 31;
      } else {
        r = g = b = x * 31 / (kWidth - 1);
      }
      frame[y * kWidth + x] = packPixel(layout, r, g, b);
    }
  }
  uint32_t seed = 2463534242u + static_cast<uint32_t>(f);
  for (uint32_t y = 204; y < 236; ++y) {
    for (uint32_t x = 200; x < 264; ++x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      frame[y * kWidth + x] = packPixel(layout, seed & 31, (seed >> 5) & 31, (seed >> 10) & 31);
    }
  }
  const int left = 16 + (9 * f) % 240, top = 60 + (5 * f) % 100;
  for (int y = top; y < top + 32; ++y) {
    for (int x = left; x < left + 48; ++x) {
      const bool rim = y < top + 2 || y >= top + 30 || x < left + 2 || x >= left + 46;
      const bool diagonal = (x - left) == (y - top) * 3 / 2;
      frame[static_cast<size_t>(y) * kWidth + x] = rim || diagonal ? packPixel(layout, 31, 31, 31) : 0;
    }
  }
  return frame;
}

uint32_t crcOf(const std::vector<uint16_t>& frame) {
  std::vector<uint8_t> bytes(frame.size() * 2);
  for (size_t i = 0; i < frame.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(frame[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(frame[i] >> 8);
  }
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::string hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

const char* layoutName(VexPixelLayout layout) { return layout == VEX_RGB555 ? "rgb555" : "rgb565"; }

// The news file the News Generator reads from the current directory (CP932 text).
std::string newsFixture() {
  std::ifstream in(std::string(VEXFX_GOLDEN_DIR) + "/vi_rodo.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The calendar time the Time Generator reads at a clock reading: kCalendarStart at the first frame's
// 1000 ms, then one second per 1000 ms of the clock.
time_t calendarAt(uint32_t clockMs) { return kCalendarStart + static_cast<time_t>((clockMs - 1000) / 1000); }

// The script through a fresh load of the module; the output frames.
std::vector<std::vector<uint16_t>> runScript(const std::string& module, VexPixelLayout layout) {
  TempWorkDir workDir;
  workDir.write("vi_rodo.txt", newsFixture());
  FixedCalendar calendar("UTC0", kCalendarStart);
  TestHostOptions options;
  options.layout = layout;
  TestHost host(module, options);
  std::vector<std::vector<uint16_t>> out;
  calendar.setTime(calendarAt(script().front().clockMs));
  if (host.createAndPlay() != 1) {
    ADD_FAILURE() << module << ": CeateDll failed";
    return out;
  }
  for (size_t i = 0; i < script().size(); ++i) {
    const ScriptFrame& step = script()[i];
    for (int32_t key : step.keysBefore) host.module.OnKeyTrigered(key);
    host.clock.set(step.clockMs);
    calendar.setTime(calendarAt(step.clockMs));
    host.writeFrame(pattern(layout, static_cast<int>(i)));
    host.runFrame();
    out.push_back(host.readFrame());
  }
  host.module.StreamOutStop();
  host.module.ReleaseDll();
  return out;
}

// ---- The reference files ------------------------------------------------------------------------

std::string referencePath(const std::string& module) { return std::string(VEXFX_GOLDEN_DIR) + "/" + module + ".txt"; }

// The hashes of each layout line ("rgb565 1a2b3c4d ..."); lines starting with # are comments.
std::map<std::string, std::vector<uint32_t>> readReference(const std::string& module) {
  std::map<std::string, std::vector<uint32_t>> lines;
  std::ifstream in(referencePath(module));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string layout, word;
    words >> layout;
    std::vector<uint32_t>& hashes = lines[layout];
    while (words >> word) hashes.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
  }
  return lines;
}

bool writeReference(const std::string& module, const std::map<std::string, std::vector<uint32_t>>& lines) {
  std::ofstream out(referencePath(module), std::ios::trunc);
  out << "# " << module << ": CRC-32 of each of the " << script().size()
      << " frames of the golden script (tests/golden/golden_test.cpp), as 16-bit little-endian pixels\n";
  for (const auto& [layout, hashes] : lines) {
    out << layout;
    for (uint32_t h : hashes) out << ' ' << hex(h);
    out << '\n';
  }
  return static_cast<bool>(out);
}

// ---- The cache of frames that matched at level c --------------------------------------------------

fs::path cachePath(const std::string& module, VexPixelLayout layout, uint32_t crc) {
  return fs::path(VEXFX_GOLDEN_CACHE_DIR) / (module + "-" + layoutName(layout) + "-" + hex(crc) + ".z");
}

void keepInCache(const std::string& module, VexPixelLayout layout, const std::vector<uint16_t>& frame, uint32_t crc) {
  const fs::path path = cachePath(module, layout, crc);
  std::error_code ignored;
  if (fs::exists(path, ignored)) return;
  fs::create_directories(path.parent_path(), ignored);
  // Compressed (a frame is 150 kB raw, a few kB packed), and written through a private name and a
  // rename: the runs at other levels may be reading the cache meanwhile.
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(frame.size() * 2)));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(frame.data()),
                static_cast<uLong>(frame.size() * 2), 1) != Z_OK) {
    return;
  }
  const fs::path temporary = path.string() + "." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packedSize));
  }
  fs::rename(temporary, path, ignored);
}

bool readFromCache(const std::string& module, VexPixelLayout layout, uint32_t crc, std::vector<uint16_t>& frame) {
  std::ifstream in(cachePath(module, layout, crc), std::ios::binary);
  if (!in) return false;
  const std::string packed(std::istreambuf_iterator<char>(in), {});
  frame.assign(kPixels, 0);
  uLongf size = static_cast<uLongf>(kPixels * 2);
  if (uncompress(reinterpret_cast<Bytef*>(frame.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK) {
    return false;
  }
  return size == kPixels * 2 && crcOf(frame) == crc;
}

// Runs this same test in a child process at level c, which leaves the frames that match there in the
// cache. False when the child could not be run.
bool renderReferenceFramesInAChild() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("VEXFX_SIMD=", 0) == 0 || entry.rfind("VEXFX_NO_SIMD=", 0) == 0) continue;
    if (entry.rfind("VEXFX_UPDATE_FIXTURES=", 0) == 0 || entry.rfind("GTEST_", 0) == 0) continue;
    variables.push_back(entry);
  }
  variables.push_back("VEXFX_SIMD=c");
  variables.push_back("VEXFX_GOLDEN_CHILD=1");
  std::vector<char*> env;
  for (std::string& v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string quiet = "--gtest_brief=1";
  char* argv[] = {self.data(), const_cast<char*>(filter.c_str()), quiet.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid;
}

bool inChild() {
  const char* child = std::getenv("VEXFX_GOLDEN_CHILD");
  return child != nullptr && std::strcmp(child, "1") == 0;
}

bool updateRequested() {
  const char* update = std::getenv("VEXFX_UPDATE_FIXTURES");
  return update != nullptr && std::strcmp(update, "1") == 0;
}

std::string pixelText(uint16_t pixel, VexPixelLayout layout) {
  char text[64];
  const unsigned red = layout == VEX_RGB555 ? (pixel >> 10) & 31 : pixel >> 11;
  const unsigned green = layout == VEX_RGB555 ? (pixel >> 5) & 31 : (pixel >> 5) & 63;
  std::snprintf(text, sizeof text, "0x%04x (r %u, g %u, b %u)", pixel, red, green, pixel & 31u);
  return text;
}

}  // namespace

class Golden : public ::testing::TestWithParam<ModuleFacts> {};

TEST_P(Golden, EveryFrameMatchesTheReferenceSums) {
  const std::string module = GetParam().file;
  const int32_t level = vexSimdLevel();
  const std::string levelName = vexSimdLevelName(level);
  const fs::path besideTheTest = fs::current_path();
  auto reference = readReference(module);

  if (updateRequested() && !inChild()) {
    ASSERT_EQ(level, VEX_SIMD_C) << "the references are made from the plain reference path: give VEXFX_SIMD=c";
    std::map<std::string, std::vector<uint32_t>> made;
    for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
      const auto frames = runScript(module, layout);
      for (size_t i = 0; i < frames.size(); ++i) {
        made[layoutName(layout)].push_back(crcOf(frames[i]));
        keepPicture("golden-" + module + "-" + layoutName(layout) + "-" + std::to_string(i), frames[i], layout);
      }
    }
    ASSERT_TRUE(writeReference(module, made)) << "cannot write " << referencePath(module);
    return;
  }

  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    const std::string what = module + " " + layoutName(layout) + " at VEXFX_SIMD=" + levelName;
    const auto& expected = reference[layoutName(layout)];
    const auto frames = runScript(module, layout);
    ASSERT_EQ(expected.size(), script().size())
        << what << ": " << referencePath(module) << " has no line of " << script().size() << " sums for "
        << layoutName(layout) << "; make it with VEXFX_UPDATE_FIXTURES=1 VEXFX_SIMD=c";
    ASSERT_EQ(frames.size(), script().size()) << what;

    std::vector<size_t> differing;
    for (size_t i = 0; i < frames.size(); ++i) {
      const uint32_t crc = crcOf(frames[i]);
      if (crc != expected[i]) {
        differing.push_back(i);
      } else if (level == VEX_SIMD_C) {
        keepInCache(module, layout, frames[i], crc);
      }
    }
    if (differing.empty() || inChild()) continue;

    const size_t first = differing.front();
    const uint32_t got = crcOf(frames[first]);
    std::ostringstream report;
    report << what << ": " << differing.size() << " of " << frames.size() << " frames differ from "
           << referencePath(module) << " (frames";
    for (size_t i : differing) report << ' ' << i;
    report << "); the first, frame " << first << " at " << script()[first].clockMs << " ms, has sum " << hex(got)
           << " where " << hex(expected[first]) << " is expected";

    std::vector<uint16_t> reference16;
    bool haveReference = readFromCache(module, layout, expected[first], reference16);
    if (!haveReference && level != VEX_SIMD_C && renderReferenceFramesInAChild()) {
      haveReference = readFromCache(module, layout, expected[first], reference16);
    }
    const std::string stem = (besideTheTest / ("golden-" + module + "-" + layoutName(layout) + "-" + levelName +
                                               "-frame" + std::to_string(first)))
                                 .string();
    writeFramePng(stem + ".actual.png", frames[first], kWidth, kHeight, layout);
    if (haveReference) {
      for (size_t p = 0; p < kPixels; ++p) {
        if (reference16[p] == frames[first][p]) continue;
        report << "; the first differing pixel is (" << p % kWidth << ", " << p / kWidth << "): expected "
               << pixelText(reference16[p], layout) << ", got " << pixelText(frames[first][p], layout);
        break;
      }
      writeFramePng(stem + ".expected.png", reference16, kWidth, kHeight, layout);
      report << "; saved " << stem << ".expected.png and .actual.png";
    } else {
      report << "; the reference path (VEXFX_SIMD=c) does not give the reference frame either, so the module's "
                "output has changed at every level and there is no expected picture to show; saved "
             << stem << ".actual.png";
    }
    ADD_FAILURE() << report.str();
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, Golden, ::testing::ValuesIn(allModules()),
                         [](const ::testing::TestParamInfo<ModuleFacts>& p) { return std::string(p.param.file); });

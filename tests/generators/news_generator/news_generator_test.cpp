#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/generators/generator_support.h"
#include "tests/support/test_host.h"
#include "vexplatform/testing.h"

namespace vexfx::test {
namespace {

const TextLook kNewsLook{14, SHIFTJIS_CHARSET, kPGothicFace, 0xFFFFFF, TA_CENTER, 160, 4};
constexpr const char* kNewsFile = "vi_rodo.txt";
constexpr uint32_t kStartIntervalMs = 4000;

// A line of `length` distinct-looking bytes.
std::string lineOf(size_t length) {
  std::string line;
  for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
  return line;
}

// Files opened by this process that are the news file.
int openNewsFiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    count += !error && target.filename() == kNewsFile;
  }
  return count;
}

class NewsGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.module.CeateDll(), 1); }
  void TearDown() override {
    host.module.StreamOutStop();
    host.module.ReleaseDll();
  }

  // The frame now, after the clock moved on by `advanceMs`.
  std::vector<uint16_t> frameAfter(uint32_t advanceMs) {
    host.clock.advance(advanceMs);
    host.writeFrame(randomPixels(320 * 240, 3));
    EXPECT_EQ(host.runFrame(), 1);
    return host.readFrame();
  }
  const std::vector<uint16_t>& expected(const std::string& text) {
    auto found = expectedFrames.find(text);
    if (found == expectedFrames.end())
      found = expectedFrames.emplace(text, expectedFrame(VEX_RGB565, kNewsLook, text)).first;
    return found->second;
  }
  // Starts playback and checks the entries shown, one per interval of 4 seconds.
  void expectEntries(const std::vector<std::string>& entries) {
    EXPECT_EQ(host.module.StreamOutPlay(), 1);
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto shown = frameAfter(i == 0 ? 0 : kStartIntervalMs + 1);
      EXPECT_TRUE(shown == expected(entries[i])) << "entry " << i << " should be \"" << entries[i] << "\"";
    }
  }

  TempWorkDir dir;  // made before the host and removed after it
  TestHost host{"news_generator"};
  std::map<std::string, std::vector<uint16_t>> expectedFrames;
};

struct ReadingCase {
  const char* name;
  std::string file;
  std::vector<std::string> entries;
};

TEST_F(NewsGeneratorTest, TheFileIsShownEntryByEntryByItsReadingRules) {
  const std::string l100 = lineOf(100), l63 = lineOf(63);
  const ReadingCase cases[] = {
      {"A, B, line end", "A\nB\n", {"A", "B", "", "A", "B", "", "A"}},
      {"A, B, no line end", "A\nB", {"A", "B", "A", "B", "A"}},
      {"100 bytes", l100 + "\n", {l100.substr(0, 63), l100.substr(63), "", l100.substr(0, 63)}},
      {"63 bytes", l63 + "\nB\n", {l63, "", "B", "", l63}},
      {"126 bytes, no line end", l63 + l63, {l63, l63, "", l63}},
      {"CR LF", "A\r\nB\r\n", {"A", "B", "", "A"}},
      {"one line, no line end", "A", {"A", "", "A", "A"}},
      {"63 bytes, CR LF", l63 + "\r\n", {l63, "", "", l63}},
      {"CR at the end", "A\r", {"A\r", "", "A\r", "A\r"}},
      {"CR CR LF", "A\r\r\nB", {"A\r", "B", "A\r"}},
      {"lone CR", "A\rB\n", {"A\rB", "", "A\rB"}},
      {"empty lines", "\n\nA\n", {"", "", "A", "", ""}},
      {"0x1A ends the data",
       "A\x1A"
       "B\nC\n",
       {"A", "", "A", "A"}},
      {"NUL ends what is drawn", std::string("A\0B\nC\n", 6), {"A", "C", "", "A"}},
      {"CP932", "\x83\x6A\x83\x85\x81\x5B\x83\x58\nNews\n", {"\x83\x6A\x83\x85\x81\x5B\x83\x58", "News", ""}},
  };
  // The carriage return is drawn as a character of its own, so the lone-CR case can tell.
  ASSERT_NE(expected("A\rB"), expected("AB"));
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(kNewsFile, c.file);
    expectEntries(c.entries);
    host.module.StreamOutStop();
  }
}

TEST_F(NewsGeneratorTest, AnEmptyFileShowsNothingUntilTextIsAdded) {
  dir.write(kNewsFile, "");
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  EXPECT_EQ(frameAfter(0), expected(""));
  EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected(""));  // read fails; the file is opened again
  dir.write(kNewsFile, "Late news\n");
  EXPECT_EQ(frameAfter(kStartIntervalMs), expected(""));  // not yet a whole interval
  EXPECT_EQ(frameAfter(1), expected("Late news"));
}

TEST_F(NewsGeneratorTest, AMissingFileIsCreatedEmptyAndShownOnceWritten) {
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  struct stat info {};
  ASSERT_EQ(stat(kNewsFile, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(frameAfter(0), expected(""));
  dir.write(kNewsFile, "Fresh\n");
  EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected(""));
  EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected("Fresh"));
}

TEST_F(NewsGeneratorTest, AFileThatCannotBeOpenedShowsNothingUntilTheNextPlay) {
  // A directory of that name, and a current directory that no longer exists (nothing can be created).
  std::filesystem::create_directory(kNewsFile);
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected(""));
  std::filesystem::remove(kNewsFile);
  dir.write(kNewsFile, "A\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected(""));  // stays failed
  expectEntries({"A", ""});

  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(dir.path() + "/gone");
  expectEntries({"", "", ""});
  std::filesystem::current_path(dir.path());
}

TEST_F(NewsGeneratorTest, AFailedOpeningAgainAtTheEndStaysFailedUntilTheNextPlay) {
  dir.write(kNewsFile, "A\n");
  expectEntries({"A"});
  // The open file is read to its end, but a directory now stands in its place.
  std::filesystem::remove(kNewsFile);
  std::filesystem::create_directory(kNewsFile);
  EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected(""));
  std::filesystem::remove(kNewsFile);
  dir.write(kNewsFile, "B\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frameAfter(kStartIntervalMs + 1), expected(""));  // not tried again
  expectEntries({"B", ""});
}

TEST_F(NewsGeneratorTest, KeysSetTheIntervalBetweenOneAndSevenSeconds) {
  struct IntervalCase {
    std::vector<int32_t> keys;
    uint32_t seconds;
  };
  const IntervalCase cases[] = {
      {{}, 4},
      {{208, 208, 208}, 7},
      {{208, 208, 208, 208, 208}, 7},
      {{200, 200, 200}, 1},
      {{200, 200, 200, 200}, 1},
      {{456}, 3},
      {{3}, 4},  // 456 has the low byte 200; other codes change nothing
  };
  dir.write(kNewsFile, "A\nB\n");
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE("interval " + std::to_string(c.seconds));
    ASSERT_EQ(host.module.ReleaseDll(), 1);
    ASSERT_EQ(host.module.CeateDll(), 1);
    for (int32_t key : c.keys) EXPECT_EQ(host.module.OnKeyTrigered(key), 1);
    EXPECT_EQ(host.module.StreamOutPlay(), 1);
    EXPECT_EQ(frameAfter(0), expected("A"));
    EXPECT_EQ(frameAfter(c.seconds * 1000), expected("A"));  // a whole interval is not yet more than it
    EXPECT_EQ(frameAfter(1), expected("B"));
    // Bring the kept choice back to 4 for the next case.
    for (int i = 0; i < 7; ++i) host.module.OnKeyTrigered(200);
    for (int i = 0; i < 3; ++i) host.module.OnKeyTrigered(208);
    host.module.StreamOutStop();
  }
}

TEST_F(NewsGeneratorTest, TheChosenIntervalOutlivesReleaseButAppliesOnlyAfterAKey) {
  dir.write(kNewsFile, "A\nB\n");
  host.module.OnKeyTrigered(200);  // 3 seconds
  host.module.OnKeyTrigered(200);  // 2 seconds
  ASSERT_EQ(host.module.ReleaseDll(), 1);
  ASSERT_EQ(host.module.CeateDll(), 1);
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  EXPECT_EQ(frameAfter(0), expected("A"));
  EXPECT_EQ(frameAfter(2001), expected("A"));  // back at 4 seconds
  host.module.OnKeyTrigered(0);                // any key applies the kept 2 seconds
  EXPECT_EQ(frameAfter(0), expected("B"));     // the running timer was not restarted
}

TEST_F(NewsGeneratorTest, PlayStartsAgainFromTheFirstLineAndStopClosesTheFile) {
  dir.write(kNewsFile, "A\nB\nC\n");
  expectEntries({"A", "B"});
  EXPECT_EQ(openNewsFiles(), 1);
  EXPECT_EQ(host.module.StreamOutStop(), 0);
  EXPECT_EQ(openNewsFiles(), 0);
  expectEntries({"A", "B", "C"});
  EXPECT_EQ(host.module.StreamOutPlay(), 1);  // a second play without a stop reopens the file
  EXPECT_EQ(openNewsFiles(), 1);
  EXPECT_EQ(frameAfter(0), expected("A"));
  ASSERT_EQ(host.module.ReleaseDll(), 1);  // releasing while playing closes it too
  EXPECT_EQ(openNewsFiles(), 0);
  ASSERT_EQ(host.module.CeateDll(), 1);
}

TEST_F(NewsGeneratorTest, TheLineIsCentredAndAWideLineIsCutAtBothEdges) {
  dir.write(kNewsFile, "Short\n" + std::string(63, 'W') + "\n");
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  const InkBox shortLine = inkOf(frameAfter(0));
  EXPECT_NEAR((shortLine.left + shortLine.right) / 2.0, 160.0, 2.0);
  EXPECT_GE(shortLine.top, 4);
  EXPECT_LE(shortLine.bottom, 4 + 14);
  const InkBox wide = inkOf(frameAfter(kStartIntervalMs + 1));
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, 320);
}

TEST_F(NewsGeneratorTest, AFailedGetDCLeavesABlackFrameAndAnswersZero) {
  dir.write(kNewsFile, "A\n");
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  host.writeFrame(randomPixels(320 * 240, 5));
  vexFailNextGetDC(host.frame(), 1);
  EXPECT_EQ(host.runFrame(), 0);
  EXPECT_EQ(host.readFrame(), std::vector<uint16_t>(320 * 240, 0));
  EXPECT_EQ(frameAfter(0), expected("A"));
}

TEST_F(NewsGeneratorTest, ANewsFrameMatchesItsReferencePicture) {
  dir.write(kNewsFile,
            "\x8D\xC5\x90V\x83j\x83\x85\x81[\x83X: \x90V\x82\xB5\x82\xA2\x8E\x9E\x8Cv Time Generator "
            "\x82\xF0\x8C\xF6\x8AJ\r\n");  // 最新ニュース: 新しい時計 Time Generator を公開
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  EXPECT_TRUE(matchesReference("news_generator.png", frameAfter(0), VEX_RGB565, kTextTolerance));
}

TEST_F(NewsGeneratorTest, BadInputDrawsOnlyWithinTheTextLine) {
  // Arbitrary bytes (NUL, 0x1A, CR and invalid CP932 among them), a very long line without an end, and
  // bytes that begin no character: no crash, and nothing drawn outside the line at the top.
  std::string noise;
  const auto random = randomPixels(20000, 11);
  for (uint16_t value : random) noise += static_cast<char>(value & 0xFF);
  for (const std::string& file : {noise, lineOf(100000), std::string("\x80\xFF\xFD\xA0\x82\n", 6)}) {
    dir.write(kNewsFile, file);
    EXPECT_EQ(host.module.StreamOutPlay(), 1);
    for (int i = 0; i < 60; ++i) {
      const InkBox ink = inkOf(frameAfter(i == 0 ? 0 : kStartIntervalMs + 1));
      if (ink.count == 0) continue;
      EXPECT_GE(ink.top, 4);
      EXPECT_LE(ink.bottom, 4 + 14);
    }
    host.module.StreamOutStop();
  }
  // The long line comes in 63-byte pieces; the invalid bytes draw replacement glyphs.
  const std::string longLine = lineOf(1000);
  dir.write(kNewsFile, longLine);
  expectEntries({longLine.substr(0, 63), longLine.substr(63, 63), longLine.substr(126, 63)});
  host.module.StreamOutStop();
  dir.write(kNewsFile, "\x80\xFF\n");
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  EXPECT_GT(inkOf(frameAfter(0)).count, 10);
}

TEST(NewsGeneratorModule, WithoutTheHostsDirectDrawItStillCreates) {
  TestHostOptions options;
  options.publishBinding = false;
  TestHost host("news_generator", options);
  EXPECT_EQ(host.module.CeateDll(), 1);
  EXPECT_EQ(host.module.ReleaseDll(), 1);
}

}  // namespace
}  // namespace vexfx::test

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/generators/generator_support.h"
#include "tests/support/test_host.h"
#include "vexplatform/calendar.h"
#include "vexplatform/testing.h"

namespace vexfx::test {
namespace {

constexpr time_t kFridayAfternoon = 958140189;  // 2000-05-12 14:03:09 UTC
constexpr time_t kSundayMorning = 958295107;    // 2000-05-14 09:05:07 UTC
constexpr time_t kSaturdayNight = 958262399;    // 2000-05-13 23:59:59 UTC

const TextLook kJapaneseLook{19, SHIFTJIS_CHARSET, kPGothicFace, 0x0484B4, TA_LEFT, 4, 220};
const TextLook kDateLook{24, ANSI_CHARSET, "Times New Roman", 0x0484B4, TA_LEFT, 24, 216};
const TextLook kClockLook{24, ANSI_CHARSET, "Times New Roman", 0xFFFFFF, TA_LEFT, 4, 4};

// CP932 of "2000年05月12日(金) 14時03分09秒" with the weekday kanji given.
std::string japaneseDate(const std::string& date, const std::string& weekdayKanji, const std::string& time) {
  // date "YYYY MM DD", time "HH MM SS"
  return date.substr(0, 4) + "\x94\x4E" + date.substr(5, 2) + "\x8C\x8E" + date.substr(8, 2) + "\x93\xFA(" +
         weekdayKanji + ") " + time.substr(0, 2) + "\x8E\x9E" + time.substr(3, 2) + "\x95\xAA" + time.substr(6, 2) +
         "\x95\x62";
}

// The module reads the calendar through the platform; the test fixes it and the time zone.
class TimeGeneratorTest : public ::testing::TestWithParam<VexPixelLayout> {
 protected:
  void SetUp() override {
    TestHostOptions options;
    options.layout = GetParam();
    host_ = std::make_unique<TestHost>("time_generator", options);
    ASSERT_EQ(host_->createAndPlay(), 1);
  }
  void TearDown() override {
    host_->module.ReleaseDll();
    host_.reset();
  }
  void setTime(time_t t) { calendar_.setTime(t); }
  // One frame over a noisy picture, which must not show through.
  std::vector<uint16_t> frame() {
    host_->writeFrame(randomPixels(320 * 240, 99));
    EXPECT_EQ(host_->runFrame(), 1);
    return host_->readFrame();
  }
  std::vector<uint16_t> expected(const TextLook& look, const std::string& text) const {
    return expectedFrame(GetParam(), look, text);
  }
  void key(int32_t code) { EXPECT_EQ(host_->module.OnKeyTrigered(code), 1); }

  std::unique_ptr<TestHost> host_;
  FixedCalendar calendar_{"UTC", kFridayAfternoon};
};

TEST_P(TimeGeneratorTest, EachStyleDrawsItsFormatInItsFontColourAndPlace) {
  const auto fridayJapanese = expected(kJapaneseLook, japaneseDate("2000 05 12", "\x8B\xE0", "14 03 09"));
  const auto fridayDate = expected(kDateLook, "2000/05/12 (Friday) 14:03:09");
  const auto fridayClock = expected(kClockLook, "14:03");
  EXPECT_EQ(frame(), fridayJapanese);
  key(200);
  EXPECT_EQ(frame(), fridayDate);
  key(200);
  EXPECT_EQ(frame(), fridayClock);
  // The three are different pictures, so the comparisons above tell the styles apart.
  EXPECT_NE(fridayJapanese, fridayDate);
  EXPECT_NE(fridayDate, fridayClock);
  // Local time, not UTC: in Japan it is already evening.
  FixedCalendar::setZone("JST-9");
  EXPECT_EQ(frame(), expected(kClockLook, "23:03"));
}

TEST_P(TimeGeneratorTest, TheWeekdayFormatFollowsTheLocalWeekday) {
  setTime(kSundayMorning);
  EXPECT_EQ(frame(), expected(kJapaneseLook, japaneseDate("2000 05 14", "\x93\xFA", "09 05 07")));  // (日)
  setTime(kSaturdayNight);
  EXPECT_EQ(frame(), expected(kJapaneseLook, japaneseDate("2000 05 13", "\x93\x79", "23 59 59")));  // (土)
  key(200);
  EXPECT_EQ(frame(), expected(kDateLook, "2000/05/13 (Saturday) 23:59:59"));
  // One second later it is Sunday.
  setTime(kSaturdayNight + 1);
  EXPECT_EQ(frame(), expected(kDateLook, "2000/05/14 (Sunday) 00:00:00"));
}

TEST_P(TimeGeneratorTest, KeysChooseTheStyleWithinItsRangeAndTheChoiceOutlivesRelease) {
  const std::vector<uint16_t> styles[3] = {expected(kJapaneseLook, japaneseDate("2000 05 12", "\x8B\xE0", "14 03 09")),
                                           expected(kDateLook, "2000/05/12 (Friday) 14:03:09"),
                                           expected(kClockLook, "14:03")};
  auto drawnStyle = [&]() {
    const auto shown = frame();
    for (int s = 0; s < 3; ++s) {
      if (shown == styles[s]) return s;
    }
    return -1;
  };
  struct Step {
    int32_t key;  // 0: ReleaseDll and CeateDll instead of a key
    int style;    // drawn afterwards
  };
  const Step steps[] = {
      {208, 0}, {200, 1}, {456, 2},                    // 456 has the low byte 200
      {200, 2}, {77, 2},  {208, 1}, {200, 2}, {0, 0},  // created again: style 0 is drawn although 2 stays chosen
      {77, 2},                                         // any key copies the kept choice
      {0, 0},   {208, 1},                              // a down press moves the kept 2 to 1
      {0, 0},   {200, 2},                              // an up press at the kept 2 stays at 2
      {208, 1}, {208, 0}, {208, 0},
  };
  EXPECT_EQ(drawnStyle(), 0);
  for (const Step& step : steps) {
    SCOPED_TRACE("after key " + std::to_string(step.key));
    if (step.key == 0) {
      EXPECT_EQ(host_->module.ReleaseDll(), 1);
      ASSERT_EQ(host_->module.CeateDll(), 1);
    } else {
      key(step.key);
    }
    EXPECT_EQ(drawnStyle(), step.style);
  }
}

TEST_P(TimeGeneratorTest, AFailedGetDCLeavesABlackFrameAndAnswersZero) {
  host_->writeFrame(randomPixels(320 * 240, 5));
  vexFailNextGetDC(host_->frame(), 1);
  EXPECT_EQ(host_->runFrame(), 0);
  EXPECT_EQ(host_->readFrame(), std::vector<uint16_t>(320 * 240, 0));
  EXPECT_EQ(frame(), expected(kJapaneseLook, japaneseDate("2000 05 12", "\x8B\xE0", "14 03 09")));
}

TEST_P(TimeGeneratorTest, EachStyleMatchesItsReferencePicture) {
  // The pictures are kept for RGB565; RGB555 renders the same picture within the tolerance.
  for (int style = 0; style < 3; ++style) {
    const auto shown = frame();
    const std::string name = "time_generator_style" + std::to_string(style) + ".png";
    EXPECT_TRUE(matchesReference(name, shown, GetParam(), kTextTolerance));
    key(200);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TimeGeneratorTest, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const ::testing::TestParamInfo<VexPixelLayout>& layout) {
                           return layout.param == VEX_RGB565 ? "RGB565" : "RGB555";
                         });

TEST(TimeGeneratorReference, TheComparisonCatchesTextMovedRecolouredOrResized) {
  const std::string text = "2000/05/12 (Friday) 14:03:09";
  auto pictureOf = [&](const TextLook& look) {
    return pictureOfFrame(expectedFrame(VEX_RGB565, look, text), VEX_RGB565);
  };
  auto unmatched = [](const Picture& a, const Picture& b) {
    return comparePictures(a, b, kTextTolerance.channelTolerance, kTextTolerance.radius).unmatched;
  };
  const Picture base = pictureOf(kDateLook);
  TextLook moved = kDateLook;
  moved.x += 2;
  TextLook recoloured = kDateLook;
  recoloured.colour = 0xB48404;
  TextLook smaller = kDateLook;
  smaller.height = 21;
  EXPECT_EQ(unmatched(base, base), 0u);
  for (const TextLook& wrong : {moved, recoloured, smaller}) {
    EXPECT_GT(unmatched(base, pictureOf(wrong)), 200u);
  }
}

// Every value a field of a format can take, as strftime writes it.
std::vector<std::string> numbers(int from, int to, const char* format) {
  std::vector<std::string> values;
  for (int v = from; v <= to; ++v) {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    values.push_back(text);
  }
  return values;
}

// The widest text a format can give in a look: each field takes its widest value (fields are drawn one
// after another, so their widths add up). A year has four digits from the epoch to 9999; a second may
// be a leap second, 60.
std::string widestText(const TextLook& look, const std::vector<std::vector<std::string>>& fields) {
  std::string text;
  for (const std::vector<std::string>& values : fields) {
    const std::vector<int32_t> widths = textWidthsIn(look, values);
    text += values[static_cast<size_t>(std::max_element(widths.begin(), widths.end()) - widths.begin())];
  }
  return text;
}

TEST(TimeGeneratorFit, TheWidestLineOfEachStyleEndsInsideTheFrame) {
  const std::vector<std::string> year = numbers(1970, 9999, "%04d"), month = numbers(1, 12, "%02d"),
                                 day = numbers(1, 31, "%02d"), hour = numbers(0, 23, "%02d"),
                                 minute = numbers(0, 59, "%02d"), second = numbers(0, 60, "%02d");
  const std::vector<std::string> kanjiWeekdays = {"\x93\xFA", "\x8C\x8E", "\x89\xCE", "\x90\x85",
                                                  "\x96\xD8", "\x8B\xE0", "\x93\x79"};
  auto one = [](const char* text) { return std::vector<std::string>{text}; };
  struct Case {
    const char* style;
    TextLook look;
    std::string widest;
  };
  // Style 1 is not here: in Times New Roman's widths, which Liberation Serif keeps, a Wednesday's line
  // "2000/05/12 (Wednesday) 23:59:59" is 312 pixels wide from x 24 and runs 16 pixels past the edge,
  // as it does in the face it was made for.
  const Case cases[] = {
      {"0", kJapaneseLook,
       widestText(kJapaneseLook, {year, one("\x94\x4E"), month, one("\x8C\x8E"), day, one("\x93\xFA("), kanjiWeekdays,
                                  one(") "), hour, one("\x8E\x9E"), minute, one("\x95\xAA"), second, one("\x95\x62")})},
      {"2", kClockLook, widestText(kClockLook, {hour, one(":"), minute})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("style " + std::string(c.style) + ": " + c.widest);
    const int32_t width = textWidthsIn(c.look, {c.widest})[0];
    EXPECT_GT(width, 40);
    EXPECT_LE(c.look.x + width, 320);
    // Drawn on a frame wider than the real one, no ink reaches the real frame's edge.
    constexpr uint32_t kWide = 400;
    const InkBox ink = inkOf(expectedFrame(VEX_RGB565, c.look, c.widest, kWide), kWide);
    EXPECT_GT(ink.count, 0);
    EXPECT_LE(ink.right, 320);
  }
}

// The module's own frame on a Tuesday in December, a line as wide as any in a face whose digits are one width.
TEST(TimeGeneratorFit, ATuesdayInDecemberDrawnByTheModuleEndsInsideTheFrame) {
  TestHost host("time_generator");
  FixedCalendar calendar("UTC", 1797960883);  // 2026-12-22 17:34:43 UTC, a Tuesday
  ASSERT_EQ(host.createAndPlay(), 1);
  ASSERT_EQ(host.runFrame(), 1);
  const std::vector<uint16_t> shown = host.readFrame();
  const std::string text = japaneseDate("2026 12 22", "\x89\xCE", "17 34 43");
  EXPECT_EQ(shown, expectedFrame(VEX_RGB565, kJapaneseLook, text));
  EXPECT_LE(kJapaneseLook.x + textWidthsIn(kJapaneseLook, {text})[0], 320);
  // The last glyph, 秒, is whole: its ink ends in the columns before the edge.
  const InkBox ink = inkOf(shown);
  EXPECT_LT(ink.right, 320);
  host.module.ReleaseDll();
}

TEST(TimeGeneratorModule, CeateDllWithoutTheHostsDirectDrawFailsAndReleasesCleanly) {
  TestHostOptions options;
  options.publishBinding = false;
  TestHost host("time_generator", options);
  EXPECT_EQ(host.module.CeateDll(), 0);
  EXPECT_EQ(host.module.OnKeyTrigered(200), 1);
  EXPECT_EQ(host.module.ReleaseDll(), 1);
  EXPECT_EQ(host.module.GenerateOut(host.frame()), 0);  // no generator after release: nothing touched
}

}  // namespace
}  // namespace vexfx::test

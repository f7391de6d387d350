// The elements as GStreamer sees them: one per module with its names, pads and properties; properties,
// keys and bad input handled as a GStreamer user expects.
#include <gst/base/gstbasesrc.h>
#include <gst/check/gstharness.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/adapters/gstreamer/gst_test_support.h"
#include "tests/support/test_host.h"
#include "vexfx/vexfx.h"

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

// What the test expects of an element beyond what the engine's own module description supplies:
// its factory name, the module behind it, its GStreamer class string and whether it has a
// native-size property.
struct ElementCase {
  const char* element;
  const char* module;
  const char* klass;
  bool nativeSize;
};

const ElementCase kElements[] = {
    {"vexfx-raster-scroll", "raster_scroll", "Filter/Effect/Video", false},
    {"vexfx-converge", "converge", "Filter/Effect/Video", false},
    {"vexfx-delay", "delay", "Filter/Effect/Video", false},
    {"vexfx-edge", "edge", "Filter/Effect/Video", true},
    {"vexfx-emboss", "emboss", "Filter/Effect/Video", true},
    {"vexfx-smooth", "smooth", "Filter/Effect/Video", true},
    {"vexfx-glass", "glass", "Filter/Effect/Video", false},
    {"vexfx-gl-tunnel", "gl_tunnel", "Filter/Effect/Video", false},
    {"vexfx-gl-flat-wave", "gl_flat_wave", "Filter/Effect/Video", false},
    {"vexfx-gl-wire-circle", "gl_wire_circle", "Filter/Effect/Video", false},
    {"vexfx-gl-sphere-rotation", "gl_sphere_rotation", "Filter/Effect/Video", false},
    {"vexfx-time-generator", "time_generator", "Source/Video", false},
    {"vexfx-news-generator", "news_generator", "Source/Video", false},
};

// The registry is a member, so it is constructed before SetUp loads the plug-in and destroyed
// after the test body and TearDown are done.
class GstElements : public ::testing::Test {
 protected:
  void SetUp() override { loadPlugin(); }
  TempRegistry registry;
};

// Reports a missing element with EXPECT, since gtest's ASSERT macros cannot be used in a function
// that returns a value. After such a failure the caller gets null.
GstElement* make(const char* element) {
  GstElement* made = gst_element_factory_make(element, nullptr);
  EXPECT_NE(made, nullptr) << element;
  return made;
}

// Uses the engine's description of each module as the reference and checks that the registered
// factory, the created element and its properties agree with it. A parameter added to a module is
// therefore covered without touching this test; a new element needs a row in kElements.
TEST_F(GstElements, OneElementPerModuleWithTheEnginesNamesPadsAndParameters) {
  for (const ElementCase& c : kElements) {
    SCOPED_TRACE(c.element);
    GstElementFactory* factory = gst_element_factory_find(c.element);
    ASSERT_NE(factory, nullptr);
    vexfx_module_info info;
    ASSERT_EQ(vexfx_module_describe(c.module, &info), VEXFX_OK) << vexfx_last_error();
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME), info.display_name);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), c.klass);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION), info.description);
    const bool source = info.kind == VEXFX_KIND_GENERATOR;
    // A generator has a source pad template alone; a filter has a sink and a source.
    EXPECT_EQ(gst_element_factory_get_num_pad_templates(factory), source ? 1u : 2u);

    GstElement* element = gst_element_factory_create(factory, nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(GST_IS_BASE_SRC(element) != FALSE, source);
    EXPECT_EQ(GST_IS_VIDEO_FILTER(element) != FALSE, !source);
    GObjectClass* klass = G_OBJECT_GET_CLASS(element);
    EXPECT_NE(g_object_class_find_property(klass, "fit"), nullptr);
    EXPECT_EQ(g_object_class_find_property(klass, "native-size") != nullptr, c.nativeSize);
    EXPECT_EQ(g_object_class_find_property(klass, "is-live") != nullptr, source);
    // Zeroed first, so if the lookup finds no signal the flags stay 0 and the action check fails.
    GSignalQuery key{};
    g_signal_query(g_signal_lookup("key", G_OBJECT_TYPE(element)), &key);
    EXPECT_TRUE(key.signal_flags & G_SIGNAL_ACTION);
    EXPECT_EQ(key.return_type, G_TYPE_BOOLEAN);

    // Every parameter the table shows in the picture, with its real range, changeable while playing.
    for (int32_t i = 0; i < info.parameter_count; ++i) {
      vexfx_parameter_info parameter;
      ASSERT_EQ(vexfx_module_parameter(c.module, i, &parameter), VEXFX_OK);
      GParamSpec* property = g_object_class_find_property(klass, parameter.name);
      // Parameters the engine marks as not visible must not become properties at all, so the
      // remaining checks do not apply to them.
      if (parameter.visible == 0) {
        EXPECT_EQ(property, nullptr) << parameter.name;
        continue;
      }
      ASSERT_NE(property, nullptr) << parameter.name;
      EXPECT_TRUE(property->flags & GST_PARAM_MUTABLE_PLAYING) << parameter.name;
      EXPECT_STREQ(g_param_spec_get_blurb(property), parameter.description);
      // Named values decide the property's type: with names it has to be an enum, without them a
      // plain integer with the same range.
      if (parameter.value_names != nullptr) {
        ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(property)) << parameter.name;
        GEnumClass* values = G_PARAM_SPEC_ENUM(property)->enum_class;
        ASSERT_EQ(values->n_values, static_cast<guint>(parameter.value_count));
        for (int32_t v = 0; v < parameter.value_count; ++v) {
          // Without an explicit value list the names stand for consecutive numbers from the
          // minimum: with minimum 0, the third name (v = 2) belongs to value 2. With a list, the
          // number comes from the same index there.
          const int32_t value = parameter.values != nullptr ? parameter.values[v] : parameter.minimum + v;
          GEnumValue* named = g_enum_get_value(values, value);
          ASSERT_NE(named, nullptr) << value;
          EXPECT_STREQ(named->value_name, parameter.value_names[v]);
        }
        EXPECT_EQ(G_PARAM_SPEC_ENUM(property)->default_value, parameter.default_value);
      } else {
        ASSERT_TRUE(G_IS_PARAM_SPEC_INT(property)) << parameter.name;
        EXPECT_EQ(G_PARAM_SPEC_INT(property)->minimum, parameter.minimum);
        EXPECT_EQ(G_PARAM_SPEC_INT(property)->maximum, parameter.maximum);
        EXPECT_EQ(G_PARAM_SPEC_INT(property)->default_value, parameter.default_value);
      }
      // Checks the live instance too, since the default in the property's specification and the
      // value a new element holds are separate things. An enum property also reads back as an
      // integer.
      gint now = 0;
      g_object_get(element, parameter.name, &now, nullptr);
      EXPECT_EQ(now, parameter.default_value) << parameter.name;
    }
    gst_object_unref(element);
    gst_object_unref(factory);
  }
}

TEST_F(GstElements, EnumNicksAndTheCaps) {
  GstElement* glass = make("vexfx-glass");
  // Converts the text as gst-launch does, so "16x16" has to match a nick of the enum; it then
  // reads back as the number 3.
  gst_util_set_object_arg(G_OBJECT(glass), "level", "16x16");
  gint level = 0;
  g_object_get(glass, "level", &level, nullptr);
  EXPECT_EQ(level, 3);
  GstElement* converge = make("vexfx-converge");
  gst_util_set_object_arg(G_OBJECT(converge), "mode", "replace");
  g_object_get(converge, "mode", &level, nullptr);
  EXPECT_EQ(level, 1);
  gst_util_set_object_arg(G_OBJECT(converge), "fit", "crop");
  gint fit = 0;
  g_object_get(converge, "fit", &fit, nullptr);
  EXPECT_EQ(fit, VEXFX_FIT_CROP);

  // 16-bit only at 320 x 240; 32-bit at any size; nothing else.
  struct CapsCase {
    const char* caps;
    bool taken;
  };
  // The rows pair each rule with its counterexample: RGB16 passes at 320 x 240 and fails at 640 x
  // 480. RGBA passes at an odd 321 x 7 with framerate 0/1, which GStreamer uses for a variable
  // rate, but a width of 16385 is refused.
  const CapsCase cases[] = {
      {"video/x-raw,format=RGB16,width=320,height=240,framerate=30/1", true},
      {"video/x-raw,format=RGB15,width=320,height=240,framerate=25/1", true},
      {"video/x-raw,format=RGB16,width=640,height=480,framerate=30/1", false},
      {"video/x-raw,format=BGRx,width=1920,height=1080,framerate=30/1", true},
      {"video/x-raw,format=RGBA,width=321,height=7,framerate=0/1", true},
      {"video/x-raw,format=RGBA,width=16385,height=8,framerate=30/1", false},
      {"video/x-raw,format=I420,width=320,height=240,framerate=30/1", false},
      {"video/x-raw,format=RGB,width=320,height=240,framerate=30/1", false},
  };
  // Returns a new reference, released after the loop. The query asks the pad whether it would take
  // the caps, without sending any data.
  GstPad* sink = gst_element_get_static_pad(converge, "sink");
  for (const CapsCase& c : cases) {
    GstCaps* caps = gst_caps_from_string(c.caps);
    EXPECT_EQ(gst_pad_query_accept_caps(sink, caps) != FALSE, c.taken) << c.caps;
    gst_caps_unref(caps);
  }
  gst_object_unref(sink);
  gst_object_unref(glass);
  gst_object_unref(converge);
}

// ---- properties out of range -------------------------------------------------------------------------------

struct Warnings {
  // Collects the warnings logged under the "vexfx" domain for as long as the object lives. GLib
  // keeps the address of this object as the handler's user data, so it has to stay where it was
  // constructed until the destructor removes the handler.
  Warnings() { handler = g_log_set_handler("vexfx", G_LOG_LEVEL_WARNING, &Warnings::add, this); }
  ~Warnings() { g_log_remove_handler("vexfx", handler); }
  static void add(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<Warnings*>(self)->lines.emplace_back(message);
  }
  // The id GLib returned, needed to remove this handler and no other.
  guint handler;
  std::vector<std::string> lines;
};

// Sets each property to the asked value and checks both the value that sticks and what was logged
// about it.
TEST_F(GstElements, AnOutOfRangeIntegerIsClampedWithAWarning) {
  struct Case {
    const char* element;
    const char* property;
    gint asked;
    gint taken;
    const char* said;  // in the warning, or null for none
  };
  // Two kinds of limit are covered. A plain range clamps to its nearest end, as 9 becomes 7 for a
  // level of 0 to 7. The tunnel's speed takes separate values, so 5 is inside the range yet moves
  // to 4, and 40 goes to the highest, 10. Values that are accepted as they are must log nothing.
  const Case cases[] = {
      {"vexfx-edge", "level", 9, 7, "vexfx-edge: level 9 is out of its range 0 to 7; clamped to 7"},
      {"vexfx-emboss", "level", -3, 0, "vexfx-emboss: level -3 is out of its range 0 to 7; clamped to 0"},
      {"vexfx-raster-scroll", "speed", 1, 2, "clamped to 2"},
      {"vexfx-gl-tunnel", "speed", 5, 4, "vexfx-gl-tunnel: speed 5 is not one of the values it takes"},
      {"vexfx-gl-tunnel", "speed", 9, 8, "set to 8"},  // between 8 and 10: the lower
      {"vexfx-gl-tunnel", "speed", 40, 10, "set to 10"},
      {"vexfx-gl-tunnel", "speed", 6, 6, nullptr},
      {"vexfx-news-generator", "interval", 7, 7, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.property + " " + std::to_string(c.asked));
    GstElement* element = make(c.element);
    // Created after the element and anew for each case, so the lines counted below come from this
    // one property change and not from making the element.
    Warnings warnings;
    g_object_set(element, c.property, c.asked, nullptr);
    // A value no case expects, so a read that stores nothing cannot pass.
    gint value = -100;
    g_object_get(element, c.property, &value, nullptr);
    EXPECT_EQ(value, c.taken);
    if (c.said == nullptr) {
      // gtest evaluates the streamed message only when the check fails, so lines[0] is not touched
      // while the list is empty.
      EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
    } else {
      // Exactly one line: a repeated warning for a single change is a failure too. The assertion
      // also guards the index below.
      ASSERT_EQ(warnings.lines.size(), 1u);
      EXPECT_NE(warnings.lines[0].find(c.said), std::string::npos) << warnings.lines[0];
    }
    gst_object_unref(element);
  }
}

// ---- keys -------------------------------------------------------------------------------------------------

TEST_F(GstElements, TheKeyActionTakesUpDownAndKeyCodesAndMovesTheParameter) {
  // One element serves the whole table, so each expected level depends on the keys before it.
  GstHarness* h = gst_harness_new("vexfx-edge");
  gst_harness_set_src_caps_str(h, "video/x-raw,format=RGB16,width=320,height=240,framerate=30/1");
  struct Case {
    const char* key;
    gboolean taken;
    gint level;  // after it
  };
  // Starting from level 2, "up", "Up" and "200" lead to 5, then "down" and "464" bring it back to
  // 3. "57" is accepted but leaves the level alone. An unknown word, an empty string and a number
  // with trailing text are refused and change nothing. The final "DOWN" shows that case does not
  // matter and that the refusals did no harm.
  const Case cases[] = {{"up", TRUE, 3},   {"Up", TRUE, 4},  {"200", TRUE, 5},       {"down", TRUE, 4},
                        {"464", TRUE, 3},  {"57", TRUE, 3},  {"sideways", FALSE, 3}, {"", FALSE, 3},
                        {"12x", FALSE, 3}, {"DOWN", TRUE, 2}};
  for (const Case& c : cases) {
    gboolean taken = FALSE;
    // The signal's return value is written through the last argument; it says whether the key was
    // accepted, not whether the level moved.
    g_signal_emit_by_name(h->element, "key", c.key, &taken);
    EXPECT_EQ(taken, c.taken) << c.key;
    gint level = 0;
    g_object_get(h->element, "level", &level, nullptr);
    EXPECT_EQ(level, c.level) << c.key;
  }
  gst_harness_teardown(h);
}

// Keys and properties that come before anything is open act in the order they came, read back as they
// will be, and the element starts at what the last of them left.
TEST_F(GstElements, KeysAndPropertiesBeforeTheStartActInTheirOrder) {
  // One action on an element that has not started: a key press or a property change, with the
  // value to be read straight afterwards.
  struct Step {
    const char* key;  // or null: set the property to `set`
    gint set;
    gint reads;
  };
  struct Case {
    const char* element;
    const char* property;
    std::vector<Step> steps;
  };
  // Each row mixes keys and settings so that applying them out of order would show. In the second,
  // 5 goes to 6 and 7 and the third "up" stays at the top, 7. In the third, two "down" keys take
  // the default 2 to 0, the property sets 4 and a last "down" leaves 3.
  const Case cases[] = {
      {"vexfx-edge", "level", {{"up", 0, 3}, {nullptr, 5, 5}}},
      {"vexfx-edge", "level", {{nullptr, 5, 5}, {"up", 0, 6}, {"up", 0, 7}, {"up", 0, 7}}},
      {"vexfx-edge", "level", {{"down", 0, 1}, {"down", 0, 0}, {nullptr, 4, 4}, {"down", 0, 3}}},
      {"vexfx-time-generator", "style", {{"up", 0, 1}, {nullptr, 0, 0}}},
      {"vexfx-time-generator", "style", {{nullptr, 2, 2}, {"down", 0, 1}, {"up", 0, 2}, {"up", 0, 2}}},
  };
  for (const Case& c : cases) {
    GstElement* element = make(c.element);
    gint value = -1;
    for (const Step& step : c.steps) {
      if (step.key != nullptr) {
        gboolean taken = FALSE;
        g_signal_emit_by_name(element, "key", step.key, &taken);
        EXPECT_TRUE(taken);
      } else {
        g_object_set(element, c.property, step.set, nullptr);
      }
      g_object_get(element, c.property, &value, nullptr);
      EXPECT_EQ(value, step.reads) << c.element << " " << (step.key != nullptr ? step.key : "set");
    }
    // The value after the last step, which the started element must still report.
    const gint last = value;
    const bool source = std::string(c.element) == "vexfx-time-generator";
    // A generator has no sink pad, so the harness is given none to connect.
    GstHarness* h = gst_harness_new_with_element(element, source ? nullptr : "sink", "src");
    if (source) {
      // The harness starts a filter by itself but leaves a source stopped until gst_harness_play.
      // One buffer is enough, so the source ends after it.
      g_object_set(element, "num-buffers", 1, nullptr);
      gst_harness_play(h);
    } else {
      gst_harness_set_src_caps_str(h, "video/x-raw,format=RGB16,width=320,height=240,framerate=30/1");
      // A full RGB16 frame, 320 x 240 x 2 bytes; a filter has no output to pull until it is given
      // input.
      std::vector<uint8_t> frame(320 * 240 * 2, 0x40);
      ASSERT_EQ(gst_harness_push(h, exactBuffer(frame.data(), frame.size(), 0, GST_SECOND / 30)), GST_FLOW_OK);
    }
    // Waits for the first output, so the element has really processed a frame before the property
    // is read again.
    gst_buffer_unref(gst_harness_pull(h));
    g_object_get(element, c.property, &value, nullptr);
    EXPECT_EQ(value, last) << c.element << " once started";
    gst_harness_teardown(h);
    // The harness held its own reference and dropped it in the teardown; this releases the one
    // from make.
    gst_object_unref(element);
  }
}

// Played backwards, a buffer is shown at the running time of its end: the first one after the seek runs
// the modules at 0 ms, as a forward start does, and the clock goes on by a frame from there.
TEST_F(GstElements, PlayedBackwardsTheClockIsTheRunningTimeOfEachBuffersEnd) {
  // Compares the element's output with that of an engine instance driven directly, using the times
  // that reverse playback should give.
  constexpr int kFramesBack = 30;
  constexpr GstClockTime kFrameNs = GST_SECOND / 30;
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 0; i < kFramesBack; ++i) {
    inputs.emplace_back(320 * 240 * 2);
    // The 31 per frame keeps the inputs distinct: the thirty multiples of it all differ modulo
    // 256, so mixed-up frames cannot compare equal by accident of content.
    for (size_t b = 0; b < inputs.back().size(); ++b) inputs.back()[b] = static_cast<uint8_t>(b * 7 + i * 31);
  }
  GstHarness* h = gst_harness_new("vexfx-raster-scroll");
  gst_harness_set_src_caps_str(h, "video/x-raw,format=RGB16,width=320,height=240,framerate=30/1");
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  // With a negative rate, running time is measured back from stop. The first buffer ends exactly
  // at stop, so its end is at running time 0; the second ends one frame earlier, at about 33 ms.
  segment.rate = -1.0;
  segment.start = 0;
  segment.stop = kFramesBack * kFrameNs;
  segment.position = segment.stop;
  // Replaces the forward segment the harness sent along with the caps, so it has to come after
  // them and before the first buffer.
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&segment)));
  const char* modules[] = {"raster_scroll"};
  // The reference stays open through the loop and gets the same frames in the same order, so state
  // a module carries from frame to frame builds up alike on both sides.
  vexfx_instance reference = 0;
  ASSERT_EQ(vexfx_open(modules, 1, nullptr, &reference), VEXFX_OK) << vexfx_last_error();
  for (int i = 0; i < kFramesBack; ++i) {
    // The last frame of the segment first.
    const GstClockTime pts = (kFramesBack - 1 - i) * kFrameNs;
    ASSERT_EQ(gst_harness_push(h, exactBuffer(inputs[i].data(), inputs[i].size(), pts, kFrameNs)), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> got(inputs[i].size());
    gst_buffer_extract(out, 0, got.data(), got.size());
    gst_buffer_unref(out);
    // The engine works in place here, with the same frame as input and output, so it gets a copy.
    // The row length of 640 is 320 pixels of 2 bytes.
    std::vector<uint8_t> expected = inputs[i];
    const vexfx_frame frame{expected.data(), 320, 240, 640, VEXFX_FORMAT_RGB565};
    // The time rises although the timestamps fall: i = 0 gives 0 ms and i = 1 gives 33 ms.
    ASSERT_EQ(vexfx_process(reference, i * 1000 / 30, &frame, &frame), VEXFX_OK);
    EXPECT_TRUE(got == expected) << "buffer " << i << " (pts " << pts << ")";
  }
  vexfx_close(reference);
  gst_harness_teardown(h);
}

// The caps' pixel aspect: a 640 x 240 frame of pixels half as wide as high is shown at 4:3, so the clock's
// 4:3 picture fills it from edge to edge; with square pixels it is the 320 x 240 middle between black bars.
TEST_F(GstElements, APixelAspectRatioIsFittedByTheShapeItIsShownAt) {
  // The same frame size is used for both ratios, so any difference in where the picture lands
  // comes from the pixel shape.
  for (const char* par : {"1/1", "1/2"}) {
    SCOPED_TRACE(par);
    GstHarness* h = gst_harness_new("vexfx-time-generator");
    g_object_set(h->element, "num-buffers", 1, nullptr);
    // A source takes its size and format from what downstream accepts, so the caps are set before
    // it starts playing.
    gst_harness_set_sink_caps_str(
        h,
        (std::string("video/x-raw,format=BGRx,width=640,height=240,framerate=30/1,pixel-aspect-ratio=") + par).c_str());
    gst_harness_play(h);
    GstBuffer* buffer = gst_harness_pull(h);
    ASSERT_NE(buffer, nullptr);
    std::vector<uint32_t> pixels(640 * 240);
    gst_buffer_extract(buffer, 0, pixels.data(), pixels.size() * 4);
    gst_buffer_unref(buffer);
    // Both start outside the frame, on the far side, so the first pixel that is not black replaces
    // them.
    int left = 640, right = -1;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 640; ++x) {
        // Masks off the fourth byte, which BGRx leaves as padding, so that it cannot make a black
        // pixel look lit.
        if ((pixels[static_cast<size_t>(y) * 640 + x] & 0xFFFFFFu) == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    // Square pixels: a 4:3 picture 240 high is 320 wide, leaving (640 - 320) / 2 = 160 black
    // columns on each side, so lit pixels lie in 160 to 479.
    if (std::string(par) == "1/1") {
      EXPECT_GE(left, 160);
      EXPECT_LT(right, 480);
    } else {
      // At 1/2 the 640 columns are shown as wide as 320, which with 240 rows is 4:3. The bounds
      // leave 40 columns at either side, as the drawing itself need not touch the edge.
      EXPECT_LT(left, 40);
      EXPECT_GE(right, 600);
    }
    gst_harness_teardown(h);
  }
}

// Sends navigation events up from downstream, the way a video sink reports key presses, and
// watches the style property.
TEST_F(GstElements, AGeneratorTakesTheKeysOfTheVideoWindow) {
  GstHarness* h = gst_harness_new("vexfx-time-generator");
  g_object_set(h->element, "num-buffers", 3, nullptr);
  gst_harness_play(h);
  // Waits for the first frame, so the keys reach a source that is running.
  gst_buffer_unref(gst_harness_pull(h));
  struct Case {
    const char* key;
    gboolean taken;  // the source is the last to see the event: what it does not take, nobody does
    gint style;
  };
  // The style carries over from case to case: 0 to 1, unchanged by "Left", then 2 with the
  // keypad's key. The next "Up" is still taken at the highest style but changes nothing, and
  // "Down" returns to 1.
  const Case cases[] = {{"Up", TRUE, 1}, {"Left", FALSE, 1}, {"KP_Up", TRUE, 2}, {"Up", TRUE, 2}, {"Down", TRUE, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(
        gst_harness_push_upstream_event(h, gst_navigation_event_new_key_press(c.key, GST_NAVIGATION_MODIFIER_NONE)),
        c.taken);
    gint style = -1;
    g_object_get(h->element, "style", &style, nullptr);
    EXPECT_EQ(style, c.style) << c.key;
  }
  gst_harness_teardown(h);
}

// Not live, the clock drawn moves with the buffers, however fast they are made: 65 frames at 30 fps are
// over two seconds of video, made in a fraction of one.
TEST_F(GstElements, AGeneratorsCalendarMovesWithTheBuffersWhenNotLive) {
  GstHarness* h = gst_harness_new("vexfx-time-generator");
  // More than the 66 pulled below, so the stream does not end before the loop does.
  g_object_set(h->element, "num-buffers", 70, nullptr);
  gst_harness_set_sink_caps_str(h, "video/x-raw,format=RGB16,width=320,height=240,framerate=30/1");
  gst_harness_play(h);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 66; ++i) {
    GstBuffer* buffer = gst_harness_pull(h);
    ASSERT_NE(buffer, nullptr) << "frame " << i;
    // Frame 65 starts at 65 / 30, about 2.17 seconds, so the displayed second must have changed
    // whatever fraction of a second the clock began at. The frames between are pulled and dropped.
    if (i == 0 || i == 65) {
      std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
      gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
      frames.push_back(std::move(bytes));
    }
    gst_buffer_unref(buffer);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[0], frames[1]) << "the seconds drawn moved on";
  gst_harness_teardown(h);
}

// Downstream asks for another rate mid-stream: the timestamps go on from the last frame's end at the new
// rate, going up and going down.
TEST_F(GstElements, AGeneratorsTimestampsGoOnAcrossARateChange) {
  const std::pair<int, int> changes[] = {{10, 30}, {30, 10}};
  for (const auto& [from, to] : changes) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " fps");
    auto caps = [](int rate) {
      return "video/x-raw,format=RGB16,width=320,height=240,framerate=" + std::to_string(rate) + "/1";
    };
    GstHarness* h = gst_harness_new("vexfx-time-generator");
    // Exactly as many as are pulled: 5 before the change and 75 after it.
    g_object_set(h->element, "num-buffers", 80, nullptr);
    gst_harness_set_sink_caps_str(h, caps(from).c_str());
    gst_harness_play(h);
    // Where the next frame has to start. It is updated from each buffer's own timestamp and
    // duration, so a gap or an overlap fails at the frame that has it.
    GstClockTime end = 0;
    for (int i = 0; i < 5; ++i) {
      GstBuffer* buffer = gst_harness_pull(h);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(GST_BUFFER_PTS(buffer), end) << "frame " << i;
      end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
      gst_buffer_unref(buffer);
    }
    gst_harness_set_sink_caps_str(h, caps(to).c_str());
    // New caps on the harness do not by themselves make a running source negotiate; the
    // reconfigure event tells it to ask again.
    EXPECT_TRUE(gst_harness_push_upstream_event(h, gst_event_new_reconfigure()));
    // Frames already made at the old rate come first; every frame starts where the one before it ended.
    int atNewRate = 0;
    for (int i = 5; i < 80; ++i) {
      GstBuffer* buffer = gst_harness_pull(h);
      ASSERT_NE(buffer, nullptr) << "frame " << i;
      EXPECT_EQ(GST_BUFFER_PTS(buffer), end) << "frame " << i;
      const auto newFrameNs = static_cast<int64_t>(GST_SECOND / to);
      // Allows 1 ns for rounding: a thirtieth of a second is 33333333.3 ns, so whole-number
      // durations may differ by one while the frames still join exactly.
      if (std::llabs(static_cast<int64_t>(GST_BUFFER_DURATION(buffer)) - newFrameNs) <= 1) ++atNewRate;
      end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
      gst_buffer_unref(buffer);
    }
    // How many frames were already queued at the old rate depends on timing, so the test asks for
    // at least one at the new rate and not for a fixed number.
    EXPECT_GT(atNewRate, 0) << "the new rate was taken";
    gst_harness_teardown(h);
  }
}

// ---- bad buffers ------------------------------------------------------------------------------------------

class BadBuffers : public GstElements {
 protected:
  // The base class loads the plug-in, so it has to run before the harness can create the element.
  // The element is in no pipeline, so it is given a bus of its own, where its error messages can
  // be read.
  void SetUp() override {
    GstElements::SetUp();
    h = gst_harness_new("vexfx-edge");
    bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
  }
  // The harness goes first, so the element is finished with the bus before the test's reference to
  // it is dropped.
  void TearDown() override {
    gst_harness_teardown(h);
    gst_object_unref(bus);
  }
  GstHarness* h = nullptr;
  GstBus* bus = nullptr;
};

// Each push must return a flow error, post a message naming both sizes and produce no output.
TEST_F(BadBuffers, AShortBufferIsAnElementErrorAndNotRead) {
  struct Case {
    const char* caps;
    size_t bytes;
    const char* said;
  };
  // An RGB16 frame needs 320 x 240 x 2 = 153600 bytes, so 153599 tests the boundary by one byte.
  // The BGRx buffer lacks one row: 1280 x 719 x 4 = 3681280 of 3686400 bytes. The same element
  // takes all three in turn, so an error must not keep it from handling the next caps.
  const Case cases[] = {
      {"video/x-raw,format=RGB16,width=320,height=240,framerate=30/1", 1000,
       "vexfx-edge: a buffer of 1000 bytes is smaller than the 153600 bytes of a 320 x 240 RGB16 frame"},
      {"video/x-raw,format=RGB16,width=320,height=240,framerate=30/1", 153599, "smaller than the 153600 bytes"},
      {"video/x-raw,format=BGRx,width=1280,height=720,framerate=30/1", 1280 * 719 * 4,
       "is smaller than the 3686400 bytes of a 1280 x 720 BGRx frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    gst_harness_set_src_caps_str(h, c.caps);
    const std::vector<uint8_t> bytes(c.bytes, 0x5A);
    EXPECT_EQ(gst_harness_push(h, exactBuffer(bytes.data(), bytes.size(), 0, GST_SECOND / 30)), GST_FLOW_ERROR);
    const std::string said = popMessage(bus, GST_MESSAGE_ERROR);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(gst_harness_try_pull(h), nullptr);
  }
}

// The buffer is large enough for tightly packed rows, so a check of its total size against the
// caps alone would accept it; the row distance in its video meta is what makes it too small.
TEST_F(BadBuffers, AVideoMetaThatReachesPastTheBufferIsRefused) {
  gst_harness_set_src_caps_str(h, "video/x-raw,format=RGB16,width=320,height=240,framerate=30/1");
  // Rows 704 bytes apart need 704 x 239 + 640 bytes; the buffer has 640 x 240.
  const std::vector<uint8_t> bytes(640 * 240, 0x5A);
  GstBuffer* buffer = exactBuffer(bytes.data(), bytes.size(), 0, GST_SECOND / 30);
  gsize offset[GST_VIDEO_MAX_PLANES] = {0};
  gint stride[GST_VIDEO_MAX_PLANES] = {704};
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_RGB16, 320, 240, 1, offset,
                                 stride);
  // The push takes ownership of the buffer, so the test does not release it. The size needed is
  // 704 x 239 + 640 = 168896, as the last row needs no padding after it.
  EXPECT_EQ(gst_harness_push(h, buffer), GST_FLOW_ERROR);
  EXPECT_EQ(popMessage(bus, GST_MESSAGE_ERROR),
            "vexfx-edge: a buffer is refused: it holds 153600 bytes of picture, but 320 x 240 RGB16 with rows 704 "
            "bytes apart needs 168896");
}

// ---- modules that cannot be had -------------------------------------------------------------------------

TEST_F(GstElements, AnUnknownElementIsNoneAndAModuleGoneSinceRegistrationFailsToStart) {
  EXPECT_EQ(gst_element_factory_make("vexfx-no-such-module", nullptr), nullptr);

  // The plug-in registered vexfx-vanishing from a file that is gone by the time the element is made.
  ASSERT_NE(gst_element_factory_find("vexfx-vanishing"), nullptr);
  // Removed only after the lookup above has shown the element to be registered, so the failure
  // that follows comes from starting it and not from finding it.
  fs::remove(vanishingModulePath());
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* element = make("vexfx-vanishing");
  // The bin takes over the new element's floating reference, so releasing the pipeline releases
  // the element as well.
  gst_bin_add(GST_BIN(pipeline), element);
  // Making the element succeeds without the file; the step to READY is where its absence has to
  // show.
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  const std::string said = popMessage(bus, GST_MESSAGE_ERROR);
  EXPECT_NE(said.find("vexfx-vanishing: "), std::string::npos) << said;
  // The element's own name contains "vanishing" once. First and last positions that differ mean
  // the word occurs at least twice; if it were absent, both would be npos and the check would
  // fail.
  EXPECT_NE(said.find("vanishing"), said.rfind("vanishing")) << "names the module too: " << said;
  gst_object_unref(bus);
  // GStreamer requires elements to be back in the NULL state before the last reference goes, also
  // after a failed state change.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace

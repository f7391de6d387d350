// The elements in running pipelines: the same frames as the vexfx program on the same input, keys and
// properties while playing, 32-bit frames through the engine's conversion, seeks, state cycles and a
// live pipeline.
#include <gst/check/gstharness.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/adapters/gstreamer/gst_test_support.h"
#include "tests/support/test_host.h"
#include "vexfx/vexfx.h"

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

constexpr int kFrames = 24;
// The cases below spell this number out in their key lists, as in "12:up", so both have to change
// together.
constexpr int kKeyFrame = 12;

// Rounds down to whole nanoseconds from the frame number itself, so errors do not add up: frames
// 1, 2 and 3 start at 33333333, 66666666 and 100000000. Durations are taken as differences of two
// such times and leave no gaps.
GstClockTime frameTime(int frame) { return gst_util_uint64_scale(frame, GST_SECOND, 30); }

class GstPipelines : public ::testing::Test {
 protected:
  // Runs ahead of every test, but the loading itself happens only the first time in the process.
  void SetUp() override { loadPlugin(); }

  // The raw test pattern input in `layout`, made once per test.
  fs::path input(const std::string& layout) {
    const fs::path file = folder.path / ("input-" + layout + ".raw");
    if (!fs::exists(file)) makeRawInput(folder.path, kFrames, layout);
    return file;
  }
  // What `vexfx render` makes of the input with `args`.
  std::string reference(const std::string& layout, std::vector<std::string> args) {
    // Each call gets a file of its own, reference-0.raw, reference-1.raw and so on, so several
    // references within one test do not overwrite each other.
    const fs::path out = folder.path / ("reference-" + std::to_string(references++) + ".raw");
    std::vector<std::string> all{"render", "-i", input(layout).string(), "-o", out.string(), "--pixel-format", layout};
    all.insert(all.end(), args.begin(), args.end());
    runVexfx(all);
    return readFile(out);
  }
  std::string fileSource(const std::string& layout) {
    // A raw file has no header, so size, format and rate are spelled out for the parser. It calls
    // rgb565 "rgb16" and rgb555 "rgb15"; any layout other than "rgb555" is read as rgb16.
    return "filesrc location=" + input(layout).string() +
           " ! rawvideoparse format=" + (layout == "rgb555" ? "rgb15" : "rgb16") +
           " width=320 height=240 framerate=30/1";
  }

  TempRegistry registry;
  TempFolder folder;
  int references = 0;
};

// ---- the same frames as vexfx render ------------------------------------------------------------------------

TEST_F(GstPipelines, FilePipelinesGiveTheBytesOfVexfxRender) {
  struct Case {
    const char* element;  // with its properties
    const char* layout;
    std::vector<std::string> render;
  };
  // Where an element has a property set, the reference reaches the same setting with key presses
  // ahead of frame 0: level=6 of emboss stands against four times up, mode=replace of converge
  // against one.
  const Case cases[] = {
      {"vexfx-edge", "rgb565", {"-m", "edge"}},
      {"vexfx-raster-scroll", "rgb565", {"-m", "raster_scroll"}},
      {"vexfx-raster-scroll", "rgb555", {"-m", "raster_scroll"}},
      {"vexfx-emboss level=6", "rgb555", {"-m", "emboss", "--keys", "0:up,0:up,0:up,0:up"}},
      {"vexfx-converge mode=replace", "rgb565", {"-m", "converge", "--keys", "0:up"}},
      {"vexfx-gl-flat-wave", "rgb565", {"-m", "gl_flat_wave"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.layout);
    const fs::path out = folder.path / "out.raw";
    ASSERT_EQ(runPipeline(fileSource(c.layout) + " ! " + c.element + " ! filesink location=" + out.string()), "");
    const std::string expected = reference(c.layout, c.render);
    const std::string got = readFile(out);
    // Checked before the contents, since two empty files would count as equal: 24 frames of 153600
    // bytes are 3686400 bytes.
    ASSERT_EQ(got.size(), kFrames * kFrameBytes16);
    EXPECT_EQ(firstDifferentFrame(got, expected, kFrameBytes16), -1);
  }
}

// ---- keys and properties while playing --------------------------------------------------------------------

TEST_F(GstPipelines, AKeyIntoARunningPipelineActsAsTheKeysOption) {
  struct Case {
    const char* element;
    const char* module;
    bool navigation;  // a key press from the video sink's window, or the action signal
    const char* key;
    const char* keys;  // vexfx render's --keys
  };
  // The same effect is asked for in different spellings: navigation events carry names such as
  // "Up", while the action signal is given "up" or a number as text, and "200" is expected to act
  // as up.
  const Case cases[] = {
      {"vexfx-raster-scroll", "raster_scroll", true, "Up", "12:up"},
      {"vexfx-edge", "edge", true, "Down", "12:down"},
      {"vexfx-raster-scroll", "raster_scroll", false, "up", "12:up"},
      {"vexfx-edge", "edge", false, "200", "12:up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.key);
    const fs::path out = folder.path / "out.raw";
    GstElement* pipeline = gst_parse_launch(
        (fileSource("rgb565") + " ! " + c.element + " name=fx ! filesink name=sink location=" + out.string()).c_str(),
        nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // Lives on the test's stack and is handed to the probe as a bare pointer. That holds because
    // runToEnd brings the pipeline down to NULL before this scope ends, so no buffer can reach the
    // probe afterwards.
    struct Probe {
      const Case* c;
      GstElement* fx;
      GstPad* sinkPad;
      int frames = 0;
    } probe{&c, fx, gst_element_get_static_pad(sink, "sink")};
    // Just before the vexfx element gets frame 12, on the streaming thread: the key is pressed then, as a
    // window's key press between two frames.
    GstPad* fxSink = gst_element_get_static_pad(fx, "sink");
    gst_pad_add_probe(
        fxSink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
          auto* p = static_cast<Probe*>(data);
          // The count is compared before it goes up, so the first buffer is frame 0 and the
          // thirteenth is frame 12. Every path returns OK, so the probe never holds a buffer back.
          if (p->frames++ != kKeyFrame) return GST_PAD_PROBE_OK;
          if (p->c->navigation) {
            // What ximagesink does with a key press in its window: the event goes upstream from its pad.
            gst_pad_push_event(p->sinkPad, gst_navigation_event_new_key_press(p->c->key, GST_NAVIGATION_MODIFIER_NONE));
          } else {
            gboolean taken = FALSE;
            // The handler's return value is written through the last argument; TRUE means that the
            // element accepted the key.
            g_signal_emit_by_name(p->fx, "key", p->c->key, &taken);
            EXPECT_TRUE(taken);
          }
          return GST_PAD_PROBE_OK;
        },
        &probe, nullptr);
    EXPECT_EQ(runToEnd(pipeline), "");
    const std::string got = readFile(out);
    EXPECT_EQ(firstDifferentFrame(got, reference("rgb565", {"-m", c.module, "--keys", c.keys}), kFrameBytes16), -1);
    // The comparison above shows that the key did the right thing; this one shows that it did
    // something, and not a frame too early. Without it a key that both sides ignore would pass.
    EXPECT_EQ(firstDifferentFrame(got, reference("rgb565", {"-m", c.module}), kFrameBytes16), kKeyFrame)
        << "the key changes the picture from its frame on";
    // gst_bin_get_by_name and gst_element_get_static_pad each return a reference of their own, so
    // these are given back besides the pipeline's.
    gst_object_unref(fxSink);
    gst_object_unref(probe.sinkPad);
    gst_object_unref(sink);
    gst_object_unref(fx);
    gst_object_unref(pipeline);
  }
}

// Pushes the input's frames through a harness at 30 frames a second, calling `before(i)` ahead of frame i,
// and gives back the frames that came out.
std::string pushFrames(GstHarness* h, const std::string& frames, const std::function<void(int)>& before) {
  std::string out;
  for (size_t i = 0; i * kFrameBytes16 < frames.size(); ++i) {
    if (before) before(static_cast<int>(i));
    const int n = static_cast<int>(i);
    // The push takes the buffer over whatever it returns, so it is not released here. It runs the
    // element on this thread, which is why a change made in `before` is in place when frame i is
    // processed.
    if (gst_harness_push(h, exactBuffer(frames.data() + i * kFrameBytes16, kFrameBytes16, frameTime(n),
                                        frameTime(n + 1) - frameTime(n))) != GST_FLOW_OK) {
      ADD_FAILURE() << "frame " << i << " was not taken";
      break;
    }
    // One pull for each push keeps input and output in step; it relies on an element that gives
    // one frame for each frame it takes.
    GstBuffer* buffer = gst_harness_pull(h);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    out.append(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
  }
  return out;
}

TEST_F(GstPipelines, APropertyChangedWhilePlayingTakesEffectOnTheNextBuffer) {
  struct Case {
    const char* element;
    const char* module;
    const char* property;
    const char* value;
    const char* keys;
  };
  // Each value equals the default plus the listed number of up presses at frame 12. For glass,
  // 32x32 lies two steps above 8x8.
  const Case cases[] = {
      {"vexfx-edge", "edge", "level", "5", "12:up,12:up,12:up"},
      {"vexfx-glass", "glass", "level", "32x32", "12:up,12:up"},
      {"vexfx-raster-scroll", "raster_scroll", "speed", "7", "12:up,12:up,12:up,12:up,12:up"},
  };
  const std::string frames = readFile(input("rgb565"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    GstHarness* h = gst_harness_new(c.element);
    gst_harness_set_src_caps_str(h, "video/x-raw,format=RGB16,width=320,height=240,framerate=30/1");
    ASSERT_EQ(GST_STATE(h->element), GST_STATE_PLAYING);
    // The property is set between the pushes of frames 11 and 12, so the outputs have to part at
    // frame 12 exactly, as the second comparison below checks.
    const std::string got = pushFrames(h, frames, [&](int frame) {
      if (frame == kKeyFrame) gst_util_set_object_arg(G_OBJECT(h->element), c.property, c.value);
    });
    EXPECT_EQ(firstDifferentFrame(got, reference("rgb565", {"-m", c.module, "--keys", c.keys}), kFrameBytes16), -1);
    EXPECT_EQ(firstDifferentFrame(got, reference("rgb565", {"-m", c.module}), kFrameBytes16), kKeyFrame);
    gst_harness_teardown(h);
  }
}

// ---- frames the engine converts ----------------------------------------------------------------------------

// A picture with edges, gradients and noise in a format of 2 or 4 bytes a pixel, rows `stride` apart with
// the slack between them set to 0xA5.
std::vector<uint8_t> picture(int width, int height, int pixelBytes, int stride, uint32_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height, 0xA5);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * pixelBytes;
      // A checkerboard with squares of 40 pixels. At 320 x 240, pixel (50, 10) has 1 + 0 = 1, so
      // it is outside a square: r = 50 * 255 / 320 = 39, g = 10 and b = 128.
      const bool square = ((x / 40) + (y / 40)) % 2 == 0;
      // Drawn for every pixel, also where it goes unused, so the noise at a pixel depends only on
      // the seed and its position, and the same arguments give the same picture.
      const uint8_t noise = static_cast<uint8_t>(random() & 0x1F);
      const uint8_t r = static_cast<uint8_t>(square ? 230 - noise : x * 255 / width);
      const uint8_t g = static_cast<uint8_t>(y * 255 / height);
      const uint8_t b = static_cast<uint8_t>(square ? noise : 128);
      if (pixelBytes == 2) {
        // Five bits of red, six of green and five of blue. For r = 39, g = 10, b = 128 that is 4
        // << 11 | 2 << 5 | 16 = 8272.
        const uint16_t word = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        std::memcpy(p, &word, 2);
      } else {
        // The byte order is the same for all the 4-byte formats, so in BGRA the r value lands in
        // blue. That does not matter, because the element and the engine get the same bytes under
        // the same format.
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
      }
    }
  }
  return bytes;
}

TEST_F(GstPipelines, FramesOfAnyFormatAndStrideGoThroughTheEnginesOwnConversion) {
  struct Case {
    const char* element;
    const char* properties;
    const char* module;
    const char* format;
    vexfx_pixel_format engineFormat;
    int width, height, stride;  // a stride beyond a row comes with a video meta
    bool native;
  };
  // The last two have slack after each row: 321 * 4 = 1284 bytes in a stride of 1312, and 320 * 2
  // = 640 bytes in a stride of 704.
  const Case cases[] = {
      {"vexfx-raster-scroll", "", "raster_scroll", "RGBA", VEXFX_FORMAT_RGBA8888, 1280, 720, 1280 * 4, false},
      {"vexfx-edge", "native-size=true", "edge", "BGRx", VEXFX_FORMAT_BGRX8888, 1280, 720, 1280 * 4, true},
      {"vexfx-gl-tunnel", "fit=crop", "gl_tunnel", "RGBx", VEXFX_FORMAT_RGBX8888, 640, 360, 640 * 4, false},
      {"vexfx-smooth", "", "smooth", "BGRA", VEXFX_FORMAT_BGRA8888, 321, 240, 321 * 4 + 28, false},
      {"vexfx-edge", "", "edge", "RGB16", VEXFX_FORMAT_RGB565, 320, 240, 704, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.format);
    const int pixelBytes = c.engineFormat == VEXFX_FORMAT_RGB565 ? 2 : 4;
    const size_t rowBytes = static_cast<size_t>(c.width) * pixelBytes;
    GstHarness* h = gst_harness_new_parse((std::string(c.element) + " " + c.properties).c_str());
    gchar* caps =
        g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=30/1", c.format, c.width, c.height);
    gst_harness_set_src_caps_str(h, caps);
    g_free(caps);

    // The engine's own run on the same pictures at the same times, into packed rows.
    vexfx_options options;
    vexfx_options_init(&options);
    options.native_size = c.native ? 1 : 0;
    // The options repeat by hand what the element's properties say, and fit is recognised by the
    // whole property string. A case that combines fit=crop with another property would be compared
    // with a padded reference.
    options.fit = std::string(c.properties) == "fit=crop" ? VEXFX_FIT_CROP : VEXFX_FIT_PAD;
    const char* modules[] = {c.module};
    vexfx_instance engine = 0;
    ASSERT_EQ(vexfx_open(modules, 1, &options, &engine), VEXFX_OK) << vexfx_last_error();

    for (int frame = 0; frame < 3; ++frame) {
      // Seeds 7, 8 and 9 give three different pictures, so an element that repeated an earlier
      // frame would not match.
      const std::vector<uint8_t> in = picture(c.width, c.height, pixelBytes, c.stride, 7 + frame);
      std::vector<uint8_t> expected(rowBytes * c.height);
      // The same structure describes input and output and its pointer is not const, hence the cast
      // for the input picture.
      const vexfx_frame engineIn{const_cast<uint8_t*>(in.data()), c.width, c.height, c.stride, c.engineFormat};
      const vexfx_frame engineOut{expected.data(), c.width, c.height, static_cast<int32_t>(rowBytes), c.engineFormat};
      // The engine takes its time in whole milliseconds: frames 0, 1 and 2 are at 0, 33 and 66.
      // The buffers pushed below carry the same times in nanoseconds, so both runs process the
      // same moments.
      ASSERT_EQ(vexfx_process(engine, static_cast<int64_t>(frameTime(frame) / GST_MSECOND), &engineIn, &engineOut),
                VEXFX_OK)
          << vexfx_last_error();

      GstBuffer* buffer = exactBuffer(in.data(), in.size(), frameTime(frame), frameTime(frame + 1) - frameTime(frame));
      // Caps carry no stride. Without this meta the rows would be taken to lie at the format's
      // default stride, and from row 1 on the picture would be read from the wrong place.
      if (static_cast<size_t>(c.stride) != rowBytes) {
        gsize offset[GST_VIDEO_MAX_PLANES] = {0};
        gint stride[GST_VIDEO_MAX_PLANES] = {c.stride};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, gst_video_format_from_string(c.format),
                                       c.width, c.height, 1, offset, stride);
      }
      ASSERT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK);
      GstBuffer* out = gst_harness_pull(h);
      GstMapInfo map;
      gst_buffer_map(out, &map, GST_MAP_READ);
      // The output has to have the input's layout, slack included, because the loop below steps
      // through it with the input's stride while the expected rows are packed.
      ASSERT_EQ(map.size, in.size()) << "the size of the frame that came in";
      for (int y = 0; y < c.height; ++y) {
        const uint8_t* row = map.data + static_cast<size_t>(y) * c.stride;
        ASSERT_EQ(std::memcmp(row, expected.data() + y * rowBytes, rowBytes), 0) << "frame " << frame << " row " << y;
        // The slack still holds the 0xA5 that picture() filled in, so any other value shows a
        // write past the row's end. The bytes after the last row are left out of the check.
        for (size_t x = rowBytes; x < static_cast<size_t>(c.stride) && y + 1 < c.height; ++x) {
          ASSERT_EQ(row[x], 0xA5) << "the slack after row " << y << " is not written";
        }
      }
      gst_buffer_unmap(out, &map);
      gst_buffer_unref(out);
    }
    // What the element negotiated downstream: size and format have to be those that came in, even
    // though the module may work at another size in between.
    GstCaps* outCaps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, outCaps));
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height);
    EXPECT_STREQ(GST_VIDEO_INFO_NAME(&info), c.format);
    gst_caps_unref(outCaps);
    vexfx_close(engine);
    gst_harness_teardown(h);
  }
}

TEST_F(GstPipelines, CapsThatCannotBeMetFailWithAClearMessage) {
  struct Case {
    const char* upstream;
    const char* said;
  };
  // A frame of 640 x 120 in rgb16 has 153600 bytes, just as one of 320 x 240, so the parser cuts
  // the file into whole frames and only the shape is refused. The second case keeps the accepted
  // size and changes the format.
  const Case cases[] = {
      {"rawvideoparse format=rgb16 width=640 height=120 framerate=30/1", "width=(int)640, height=(int)120"},
      {"rawvideoparse format=i420 width=320 height=240 framerate=30/1", "format=(string)I420"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upstream);
    const std::string failure =
        runPipeline("filesrc location=" + input("rgb565").string() + " ! " + c.upstream + " ! vexfx-edge ! fakesink");
    EXPECT_NE(failure.find("vexfx-edge takes RGB16 or RGB15 at 320 x 240, or RGBA, BGRA, RGBx or BGRx at 1 x 1 to "
                           "16384 x 16384; it cannot take video/x-raw"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find(c.said), std::string::npos) << failure;
  }
}

// ---- seeks, state cycles, live ---------------------------------------------------------------------------

// What passes a pad: buffers (whether all black, and their times) and the flushes between them.
struct PadLog {
  // A flush entry has no picture and no time: black is false and pts is GST_CLOCK_TIME_NONE, so
  // flush has to be looked at before the other two.
  struct Entry {
    bool flush;
    bool black;
    GstClockTime pts;
  };
  // Entries are added on a streaming thread while the test's thread polls buffers(). The tests
  // read the entries directly, without this lock, only once the pipeline is in NULL and no more
  // can arrive.
  std::mutex mutex;
  std::vector<Entry> entries;
  int buffers() {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const Entry& e : entries) n += e.flush ? 0 : 1;
    return n;
  }
  void attach(GstPad* pad) {
    // Flush events are not among the ordinary downstream events of a probe and have to be asked
    // for by their own flag. The probe keeps a bare pointer to this log, so the log must outlive
    // the pad's traffic.
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          auto* log = static_cast<PadLog*>(data);
          std::lock_guard<std::mutex> lock(log->mutex);
          if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            bool black = true;
            // Stops at the first byte that is not zero. Black as all zeros fits the 16-bit formats
            // logged here; an opaque alpha byte would make every frame count as not black.
            for (gsize i = 0; i < map.size && black; ++i) black = map.data[i] == 0;
            gst_buffer_unmap(buffer, &map);
            log->entries.push_back({false, black, GST_BUFFER_PTS(buffer)});
          } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
            log->entries.push_back({true, false, GST_CLOCK_TIME_NONE});
          }
          return GST_PAD_PROBE_OK;
        },
        this, nullptr);
  }
};

// Plays `description` (its vexfx element named fx), and once `before` buffers have passed fx's source pad
// does a flushing seek to [start, stop]; the log of that pad up to the end of stream.
void playAndSeek(const std::string& description, int before, GstClockTime start, GstClockTime stop, PadLog& log) {
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
  GstPad* pad = gst_element_get_static_pad(fx, "src");
  log.attach(pad);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const auto begin = std::chrono::steady_clock::now();
  // Looks every 2 ms and gives up after 20 seconds, so a pipeline that stalls fails the check
  // below instead of hanging the test.
  while (log.buffers() < before && std::chrono::steady_clock::now() - begin < std::chrono::seconds(20)) {
    g_usleep(2000);
  }
  ASSERT_GE(log.buffers(), before);
  // An invalid stop is passed as GST_SEEK_TYPE_NONE, which leaves the stop position as it is, so
  // the stream plays to its own end.
  ASSERT_TRUE(gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, start,
                               GST_CLOCK_TIME_IS_VALID(stop) ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, stop));
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waiting for an error as well ends the wait at once when the pipeline breaks; its text then
  // differs from "eos" and shows up in the failure.
  EXPECT_EQ(popMessage(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS), 20 * GST_SECOND), "eos");
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pad);
  gst_object_unref(fx);
  gst_object_unref(pipeline);
}

TEST_F(GstPipelines, AFlushingSeekRestartsTheModule) {
  // Delay clears its mosaic when it is restarted: the first frame after the seek is black, where without
  // the restart it would show the mosaic of the frames before.
  PadLog log;
  // With sync=true the clock paces the 24 frames over 0.8 s. After 15 buffers, half a second in,
  // the stream is still running when the seek comes; unpaced, it could be over already.
  playAndSeek(fileSource("rgb565") + " ! vexfx-delay name=fx ! fakesink sync=true", 15, 0, GST_CLOCK_TIME_NONE, log);
  size_t flush = 0;
  while (flush < log.entries.size() && !log.entries[flush].flush) ++flush;
  // Also guards the indexing below: without a flush the search ends at entries.size(), and there
  // must be at least one entry behind the flush.
  ASSERT_LT(flush + 1, log.entries.size()) << "a flush and frames after it";
  ASSERT_GE(flush, 15u);
  EXPECT_FALSE(log.entries[flush - 1].black) << "the mosaic before the seek";
  EXPECT_TRUE(log.entries[flush + 1].black) << "restarted";
  EXPECT_EQ(log.entries[flush + 1].pts, 0u);
  // Takes away the entries up to and including the flush. With 15 buffers before it the log has 40
  // entries, and 40 - 15 - 1 = 24.
  EXPECT_EQ(log.entries.size() - flush - 1, static_cast<size_t>(kFrames)) << "every frame again after the seek";
}

TEST_F(GstPipelines, AGeneratorSeeksOnItsFrameGrid) {
  PadLog log;
  // The start at 2.005 s lies between frame 60 at 2.000 s and frame 61 at 2.033 s, so frame 60 is
  // expected first. RGB16 is set in the caps so that the log's test for black applies.
  playAndSeek("vexfx-time-generator name=fx ! video/x-raw,format=RGB16,framerate=30/1 ! fakesink sync=true", 5,
              2 * GST_SECOND + 5 * GST_MSECOND, 2500 * GST_MSECOND, log);
  size_t flush = 0;
  while (flush < log.entries.size() && !log.entries[flush].flush) ++flush;
  ASSERT_LT(flush + 1, log.entries.size());
  EXPECT_EQ(log.entries[flush + 1].pts, 2 * GST_SECOND) << "the frame at or before the position";
  EXPECT_FALSE(log.entries[flush + 1].black) << "the clock is drawn";
  // Frame 75 would start exactly at the stop of 2.5 s and is not made, which leaves frame 74 at
  // 2.466666666 s as the last.
  EXPECT_EQ(log.entries.back().pts, frameTime(74)) << "the last frame before the stop at 2.5 s";
}

TEST_F(GstPipelines, AGeneratorRefusesToPlayBackwardsAndGoesOn) {
  GstElement* pipeline = gst_parse_launch(
      "vexfx-time-generator name=fx num-buffers=30 ! video/x-raw,format=RGB16,framerate=30/1 ! fakesink name=sink",
      nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  PadLog log;
  log.attach(pad);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // The change to PAUSED goes on in the background; this waits until the sink holds its first
  // buffer, so the seek meets a pipeline that is ready for it.
  ASSERT_NE(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_FAILURE);
  // Playing backwards runs from the stop position to the start, so the request gives both ends, 0
  // and 2 s. A flush that got through before the refusal would appear in the log and fail the
  // check at the end.
  EXPECT_FALSE(gst_element_seek(pipeline, -1.0, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, 2 * GST_SECOND));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  EXPECT_EQ(popMessage(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS), 20 * GST_SECOND), "eos");
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  // The buffer that the sink held in PAUSED has passed its pad once and is not sent again, so the
  // count is exactly num-buffers.
  EXPECT_EQ(log.buffers(), 30) << "every frame, forwards";
  for (const PadLog::Entry& e : log.entries) EXPECT_FALSE(e.flush) << "nothing was flushed";
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

TEST_F(GstPipelines, StateCyclesCreateAndReleaseTheModuleEveryTime) {
  struct Case {
    const char* element;
    std::vector<std::string> render;
  };
  const Case cases[] = {
      {"vexfx-raster-scroll", {"-m", "raster_scroll"}},
      {"vexfx-edge level=5", {"-m", "edge", "--keys", "0:up,0:up,0:up"}},
      {"vexfx-gl-sphere-rotation axes=y", {"-m", "gl_sphere_rotation", "--keys", "0:up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // One reference serves all three cycles: a module that kept anything from the run before, or
    // lost its property on the way down, would differ from it in cycle 1 or 2.
    const std::string expected = reference("rgb565", c.render);
    GstElement* pipeline =
        gst_parse_launch((fileSource("rgb565") + " ! " + c.element + " ! filesink name=out").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    for (int cycle = 0; cycle < 3; ++cycle) {
      const fs::path file = folder.path / ("cycle" + std::to_string(cycle) + ".raw");
      // A filesink refuses a new location while its file is open. It works here because the
      // pipeline is new in the first cycle, and runToEnd has left it in NULL before the others.
      g_object_set(out, "location", file.c_str(), nullptr);
      // Up and down without a frame, then a whole run.
      EXPECT_NE(gst_element_set_state(pipeline, GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
      EXPECT_NE(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_FAILURE);
      ASSERT_EQ(runToEnd(pipeline), "");
      EXPECT_EQ(firstDifferentFrame(readFile(file), expected, kFrameBytes16), -1) << "cycle " << cycle;
    }
    gst_object_unref(out);
    gst_object_unref(pipeline);
  }
}

TEST_F(GstPipelines, ALivePipelineRunsInRealTimeWithAGlElement) {
  // 45 frames of a live source at 30 a second through GL, in the modules' own format (the conversions of
  // larger 32-bit frames are the engine's and have their benchmarks); the sink drops a frame more than
  // 20 ms late, as video sinks do, and the element's QoS drops what it knows will be late.
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc is-live=true num-buffers=45 ! video/x-raw,format=RGB16,width=320,height=240,framerate=30/1 ! "
      "vexfx-gl-tunnel ! fakesink name=sink sync=true qos=true max-lateness=20000000",
      nullptr);
  ASSERT_NE(pipeline, nullptr);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  EXPECT_EQ(popMessage(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS), 20 * GST_SECOND), "eos");
  gst_object_unref(bus);
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  // The sink's counts, read before it goes down and forgets them.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  // The property hands over a structure of the caller's own, which is freed below. Both counts
  // start at 0, so a missing field would fail the check on rendered frames.
  GstStructure* stats = nullptr;
  g_object_get(sink, "stats", &stats, nullptr);
  guint64 rendered = 0, dropped = 0;
  gst_structure_get_uint64(stats, "rendered", &rendered);
  gst_structure_get_uint64(stats, "dropped", &dropped);
  gst_structure_free(stats);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  // The last of 45 frames is due 44 / 30 = 1.467 s after the first, so a paced run cannot be much
  // shorter; the limit leaves some 67 ms of room.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1400)) << "paced by the clock, not faster";
  // Up to five of the 45 frames may be missing, so a short delay on a busy machine does not fail
  // the test.
  EXPECT_GE(rendered, 40u) << dropped << " frames came too late";
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

// ---- generators --------------------------------------------------------------------------------------------

TEST_F(GstPipelines, TheNewsGeneratorGivesTheBytesOfVexfxRender) {
  const fs::path texts = folder.path / "texts";
  fs::create_directories(texts);
  // The reference run is given only the folder, not the file's name, so this name has to stay the
  // one the module reads there.
  writeFile(texts / "vi_rodo.txt", "First line of the news\r\nSecond line\r\nThird and last\r\n");
  const fs::path out = folder.path / "news.raw";
  // 96 frames last 3.2 s, long enough for the text to move on, which the comparison of the first
  // and last frame checks. The reference reaches interval=1 with three up presses at frame 0.
  ASSERT_EQ(runPipeline("vexfx-news-generator num-buffers=" + std::to_string(kFrames * 4) +
                        " interval=1 news-file=" + (texts / "vi_rodo.txt").string() +
                        " ! video/x-raw,format=RGB16,framerate=30/1 ! filesink location=" + out.string()),
            "");
  const fs::path expected = folder.path / "news-reference.raw";
  runVexfx({"render", "-m", "news_generator", "--workdir", texts.string(), "--frames", std::to_string(kFrames * 4),
            "--keys", "0:up,0:up,0:up", "-o", expected.string()});
  const std::string got = readFile(out);
  EXPECT_EQ(firstDifferentFrame(got, readFile(expected), kFrameBytes16), -1);
  EXPECT_NE(got.substr(0, kFrameBytes16), got.substr(got.size() - kFrameBytes16)) << "the lines change";

  // At another size and format, through the engine's fit.
  ASSERT_EQ(runPipeline("vexfx-news-generator num-buffers=2 news-file=" + (texts / "vi_rodo.txt").string() +
                        " ! video/x-raw,format=BGRA,width=640,height=360 ! filesink location=" + out.string()),
            "");
  // Only the size is checked here: two frames of 640 x 360 at 4 bytes are 1843200 bytes. The
  // earlier content of out.raw has been read into `got` and is replaced.
  EXPECT_EQ(readFile(out).size(), 2u * 640 * 360 * 4);
}

TEST_F(GstPipelines, ANewsFileThatCannotBeReadIsNamedInAWarning) {
  // The second path is the test's own folder: it exists and can be opened, but cannot be read as a
  // file, so a mere check for existence would not be enough.
  for (const fs::path& file : {folder.path / "no-such-news.txt", folder.path}) {
    SCOPED_TRACE(file.string());
    GstElement* pipeline = gst_parse_launch(
        ("vexfx-news-generator num-buffers=3 news-file=" + file.string() + " ! fakesink").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The bus is read here and not through runToEnd, which would drop the warning. EOS is in the
    // filter so that a run without a warning fails when the stream ends, not after 20 seconds.
    const std::string warning = popMessage(
        bus, static_cast<GstMessageType>(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR | GST_MESSAGE_EOS), 20 * GST_SECOND);
    EXPECT_NE(warning.find("news file '" + file.string() + "' cannot be read"), std::string::npos) << warning;
    EXPECT_EQ(popMessage(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS), 20 * GST_SECOND), "eos")
        << "the stream goes on";
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
}

TEST_F(GstPipelines, ALiveGeneratorMakesItsFramesAtTheRate) {
  GstElement* pipeline = gst_parse_launch(
      "vexfx-time-generator is-live=true num-buffers=30 ! video/x-raw,framerate=30/1 ! fakesink name=sink sync=true",
      nullptr);
  ASSERT_NE(pipeline, nullptr);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(runToEnd(pipeline), "");
  // 30 frames at 30 a second put the last one at 29 / 30 = 0.967 s, so a run under 0.9 s was not
  // paced. The clock starts before runToEnd because that is what sets the pipeline playing.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
  gst_object_unref(pipeline);
}

}  // namespace

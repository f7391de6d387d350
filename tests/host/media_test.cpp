// vexfx with real media, made here with FFmpeg: rotation, audio, pipes, every container, pictures, sizes,
// encoder options, the calendar, and the command line that finds its way among them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "host/frame_io.h"
#include "host/png_io.h"
#include "tests/host/cli_support.h"

using namespace vexfx::cli_test;

namespace {

struct Shell {
  int exitCode = -1;
  std::string out;
};

// Runs a shell command line (vexfx as $VEXFX) under bash with pipefail, its standard output kept.
Shell shell(const std::string& line) {
  char pattern[] = "/tmp/vexfx-shell-XXXXXX";
  const int fd = mkstemp(pattern);
  const std::string script = "VEXFX='" + std::string(VEXFX_PROGRAM) + "'\n" + line + "\n";
  Shell result;
  if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return result;
  close(fd);
  if (FILE* pipe = popen(("bash -o pipefail " + std::string(pattern)).c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  unlink(pattern);
  return result;
}

// ffmpeg with the arguments, quietly; true when it succeeded.
bool ffmpeg(const std::string& arguments) {
  return std::system(("ffmpeg -nostdin -v error -y " + arguments + " </dev/null").c_str()) == 0;
}

// One value ffprobe says of a stream ("v:0", "a:0") or of the format ("format").
std::string probe(const fs::path& file, const std::string& stream, const std::string& entry) {
  const bool format = stream == "format";
  const std::string command = "ffprobe -v error " + (format ? "" : "-count_frames -select_streams " + stream + " ") +
                              "-show_entries " + (format ? "format=" : "stream=") + entry +
                              " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "' 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A program table can repeat the stream (mpegts): its first line.
  return text.substr(0, text.find('\n'));
}

// What ffprobe says of the first video stream and the format, in one call: "nb_read_frames" -> "30".
std::map<std::string, std::string> probeVideo(const fs::path& file) {
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,width,height,r_frame_rate:format=duration -of "
      "default=noprint_wrappers=1 '" +
      file.string() + "' 2>/dev/null";
  std::map<std::string, std::string> values;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      std::string line = buffer;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      const size_t equals = line.find('=');
      // A program table can repeat the stream (mpegts): the first is kept.
      if (equals != std::string::npos) values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    pclose(pipe);
  }
  return values;
}

double probeNumber(const fs::path& file, const std::string& stream, const std::string& entry) {
  const std::string text = probe(file, stream, entry);
  return text.empty() || text == "N/A" ? -1 : std::atof(text.c_str());
}

// A picture decoded by FFmpeg as 8-bit RGB, with its size.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Decoded decode(const fs::path& file, int frame = 0) {
  Decoded picture;
  picture.width = static_cast<int>(probeNumber(file, "v:0", "width"));
  picture.height = static_cast<int>(probeNumber(file, "v:0", "height"));
  if (picture.width <= 0 || picture.height <= 0) return picture;
  const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -vf 'select=eq(n\\," +
                              std::to_string(frame) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    const size_t got = std::fread(picture.rgb.data(), 1, picture.rgb.size(), pipe);
    picture.rgb.resize(got);
    pclose(pipe);
  }
  return picture;
}

bool reddish(const uint8_t* p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; }

// The media every test here renders, made once: a 30 fps second of testsrc2 at 160 x 120 with a 440 Hz
// tone; the same with a rotation tag; a wide picture with a red square at its top left.
class Media : public Vexfx {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vexfx-media-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    media = pattern;
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
               "-t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
               (media / "av.mp4").string() + "'"));
    // A red square in the top left of a 64 x 32 picture, then the same file tagged to be shown turned.
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i 'color=black:size=64x32:rate=30,drawbox=x=0:y=0:w=16:h=16:color=red:t=fill' "
               "-t 0.2 -c:v libx264 -preset ultrafast -pix_fmt yuv444p '" +
               (media / "wide.mp4").string() + "'"));
    ASSERT_TRUE(ffmpeg("-i '" + (media / "wide.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90 '" +
                       (media / "turned.mp4").string() + "'"));
    for (const char* file : {"av.mp4", "wide.mp4", "turned.mp4"}) ASSERT_TRUE(fs::exists(media / file)) << file;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(media, ignored);
  }

  static std::string av() { return (media / "av.mp4").string(); }

  static fs::path media;
};

fs::path Media::media;

}  // namespace

TEST_F(Media, ARotationTagTurnsThePictureAsFfmpegDoesUnlessNoAutorotate) {
  const fs::path turned = dir / "turned.png", stored = dir / "stored.png", reference = dir / "reference.png";
  const std::string input = (media / "turned.mp4").string();
  ASSERT_EQ(run({"render", "-q", "-i", input, "--size", "input", "--fit", "stretch", "-o", turned.string()}).exitCode,
            0);
  ASSERT_EQ(run({"render", "-q", "-i", input, "--size", "input", "--no-autorotate", "--fit", "stretch", "-o",
                 stored.string()})
                .exitCode,
            0);
  ASSERT_TRUE(ffmpeg("-i '" + input + "' -frames:v 1 '" + reference.string() + "'"));
  const Decoded ours = decode(turned), theirs = decode(reference), flat = decode(stored);
  ASSERT_EQ(ours.width, 32);
  ASSERT_EQ(ours.height, 64);
  ASSERT_EQ(theirs.width, 32);
  ASSERT_EQ(flat.width, 64);
  ASSERT_EQ(flat.height, 32);
  // The square is in the same corner as FFmpeg puts it, and in the top left without turning.
  for (const auto& [x, y] : {std::pair{3, 3}, std::pair{28, 3}, std::pair{3, 60}, std::pair{28, 60}}) {
    EXPECT_EQ(reddish(ours.at(x, y)), reddish(theirs.at(x, y))) << x << "," << y;
  }
  EXPECT_TRUE(reddish(flat.at(3, 3)));
  EXPECT_FALSE(reddish(flat.at(60, 28)));
  int red = 0;
  for (const auto& [x, y] : {std::pair{3, 3}, std::pair{28, 3}, std::pair{3, 60}, std::pair{28, 60}}) {
    red += reddish(ours.at(x, y));
  }
  EXPECT_EQ(red, 1) << "the square is in one corner";
}

TEST_F(Media, AudioIsCopiedOrEncodedAgainAndStaysWithThePictures) {
  // PCM in Matroska gives only its number of channels, no layout.
  const std::string pcm = (dir / "pcm.mkv").string();
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c:v copy -c:a pcm_s16le -ac 2 '" + pcm + "'"));
  // Sound at 44.1 kHz, which MXF does not take (48 kHz only), as AAC and as PCM.
  const std::string aac44 = (dir / "aac44.mp4").string(), pcm44 = (dir / "pcm44.mkv").string();
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c:v copy -c:a aac -ar 44100 '" + aac44 + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c:v copy -c:a pcm_s16le -ar 44100 '" + pcm44 + "'"));
  // Sound that MP4 and MOV say they take but refuse when they start (FLAC in both, Opus in MOV; MP4 takes
  // Opus as it is), and sound at a rate Vorbis takes at no fixed bit rate of 160 kb/s.
  const std::string flac = (dir / "flac.mkv").string(), opus = (dir / "opus.mkv").string();
  const std::string low = (dir / "low.mkv").string();
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c:v copy -c:a flac '" + flac + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c:v copy -c:a libopus '" + opus + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c:v copy -c:a aac -ar 22050 -ac 1 '" + low + "'"));
  const struct {
    const char* file;
    std::vector<std::string> more;
    const char* codec;  // "": no audio
  } cases[] = {
      {"from-pcm.mp4", {"-i", pcm}, "aac"},
      {"copy.mp4", {}, "aac"},
      {"again.webm", {}, "opus"},
      {"again.ogv", {}, "vorbis"},
      {"copy.mkv", {}, "aac"},
      {"none.mp4", {"--no-audio"}, ""},
      {"silent.y4m", {}, ""},
      {"late.mkv", {"-ss", "0.5"}, "aac"},
      {"from-aac44.mxf", {"-i", aac44}, "pcm_s16le"},
      {"from-pcm44.mxf", {"-i", pcm44}, "pcm_s16le"},
      {"from-flac.mp4", {"-i", flac}, "aac"},
      {"from-flac.mov", {"-i", flac}, "aac"},
      {"from-opus.mp4", {"-i", opus}, "opus"},
      {"from-opus.mov", {"-i", opus}, "aac"},
      {"from-low.ogv", {"-i", low}, "vorbis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"render", "-q", "-m", "edge", "-o", (dir / c.file).string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    if (std::find(c.more.begin(), c.more.end(), "-i") == c.more.end()) args.insert(args.end(), {"-i", av()});
    const Result result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(probe(dir / c.file, "a:0", "codec_name"), c.codec);
    if (fs::path(c.file).extension() == ".mxf") {
      EXPECT_EQ(probe(dir / c.file, "a:0", "sample_rate"), "48000");
    }
    const bool late = std::string(c.file) == "late.mkv";
    EXPECT_EQ(probe(dir / c.file, "v:0", "nb_read_frames"), late ? "15" : "30");
    if (*c.codec == '\0') continue;
    // The sound starts with the pictures and lasts as long (within an audio frame and the encoder's
    // priming).
    const double videoStart = probeNumber(dir / c.file, "v:0", "start_time");
    const double audioStart = probeNumber(dir / c.file, "a:0", "start_time");
    EXPECT_NEAR(audioStart, videoStart, 0.03);
    const std::string decodedAudio = shell("ffmpeg -nostdin -v error -i '" + (dir / c.file).string() +
                                           "' -map 0:a -f s16le -ac 1 -ar 8000 - | wc -c")
                                         .out;
    const double seconds = std::atof(decodedAudio.c_str()) / 2 / 8000;
    EXPECT_NEAR(seconds, late ? 0.5 : 1.0, 0.05) << decodedAudio;
  }
}

TEST_F(Media, EveryContainerHoldsTheFramesDurationAndSizeAskedFor) {
  const char* containers[] = {"mp4", "mkv", "webm", "mov",  "avi", "ogv", "y4m",
                              "nut", "mpg", "ts",   "m2ts", "mxf", "gif", "apng"};
  for (const char* extension : containers) {
    SCOPED_TRACE(extension);
    const fs::path out = dir / (std::string("out.") + extension);
    const Result result = run({"render", "-q", "-m", "emboss", "-i", av(), "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    auto values = probeVideo(out);
    EXPECT_EQ(values["nb_read_frames"], "30");
    EXPECT_EQ(values["width"], "320");
    EXPECT_EQ(values["height"], "240");
    // gif keeps hundredths of a second, so 30 fps is 3 or 4 of them a frame, which FFmpeg reads back as
    // about 29.97; apng keeps no duration.
    const std::string kind = extension;
    if (kind != "apng") {
      EXPECT_NEAR(std::atof(values["duration"].c_str()), 1.0, kind == "gif" ? 0.02 : 0.04);
    }
    if (kind != "apng" && kind != "gif") {
      EXPECT_EQ(values["r_frame_rate"], "30/1");
    }
  }
}

TEST_F(Media, PipesInAndOutAndAReaderThatGoesAwayEndsTheRenderCleanly) {
  // Raw frames through two renders joined by a pipe are the frames of one render.
  const fs::path once = dir / "once.raw", twice = dir / "twice.raw";
  ASSERT_EQ(run({"render", "-q", "-m", "glass", "--frames", "4", "-o", once.string()}).exitCode, 0);
  Shell piped = shell("$VEXFX render -q -m glass --frames 4 -o - | $VEXFX render -q -i - --input-format raw -o '" +
                      twice.string() + "'");
  ASSERT_EQ(piped.exitCode, 0);
  EXPECT_EQ(readFile(twice), readFile(once));

  // A container from FFmpeg on standard input, a streamable one on standard output.
  const fs::path out = dir / "piped.nut";
  piped = shell("ffmpeg -nostdin -v error -i '" + av() + "' -c:v ffv1 -c:a copy -f nut - | $VEXFX render -q -m edge " +
                "-i - -o - --output-format nut > '" + out.string() + "'");
  ASSERT_EQ(piped.exitCode, 0);
  EXPECT_EQ(probe(out, "v:0", "nb_read_frames"), "30");
  EXPECT_EQ(probe(out, "a:0", "codec_name"), "aac");

  // The test pattern never ends; a reader that has had enough ends it, and vexfx says nothing.
  for (const char* format : {"raw", "matroska"}) {
    SCOPED_TRACE(format);
    const Shell headed = shell("$VEXFX render -q -o - --output-format " + std::string(format) + " 2>'" +
                               (dir / "err").string() + "' | head -c 200000 | wc -c");
    EXPECT_EQ(headed.exitCode, 0);
    EXPECT_EQ(std::atoi(headed.out.c_str()), 200000);
    EXPECT_EQ(readFile(dir / "err"), "");
  }
}

TEST_F(Media, PicturesOneOrAPatternInEveryFormat) {
  // The raw frames, and frame 3 of them as a PNG: the same pixels widened to 8 bits.
  const fs::path raw = dir / "frames.raw", still = dir / "still.png", last = dir / "last.png";
  const std::vector<std::string> common = {"render", "-q", "-m", "raster_scroll", "--frames", "6", "--fps", "5"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };
  ASSERT_EQ(with({"-o", raw.string()}).exitCode, 0);
  ASSERT_EQ(with({"-o", still.string(), "--frame", "3"}).exitCode, 0);
  ASSERT_EQ(with({"-o", last.string()}).exitCode, 0);
  const std::vector<uint16_t> frames = readFrames(raw);
  ASSERT_EQ(frames.size(), 6 * kFramePixels);
  for (const auto& [file, index] : {std::pair{still, 3}, std::pair{last, 5}}) {
    std::vector<uint8_t> expected(kFramePixels * 3);
    vexfx::host::expandToRgb(frames.data() + index * kFramePixels, kFramePixels, VEX_RGB565, expected.data());
    EXPECT_EQ(decode(file).rgb, expected) << file;
  }
  // Patterns of every picture format, and a single picture of each, at another size.
  for (const char* extension : {"png", "jpg", "bmp", "tiff"}) {
    SCOPED_TRACE(extension);
    const std::string pattern = (dir / (std::string("f%02d.") + extension)).string();
    ASSERT_EQ(with({"-o", pattern}).exitCode, 0);
    for (int i = 0; i < 6; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%02d.%s", i, extension);
      EXPECT_EQ(probe(dir / name, "v:0", "width"), "320") << name;
    }
    EXPECT_FALSE(fs::exists(dir / (std::string("f06.") + extension)));
    const fs::path one = dir / (std::string("one.") + extension);
    ASSERT_EQ(with({"-o", one.string(), "--size", "160x120"}).exitCode, 0);
    EXPECT_EQ(probe(one, "v:0", "width"), "160");
    EXPECT_EQ(probe(one, "v:0", "height"), "120");
  }
  // A numbered sequence is an input too, as FFmpeg opens it: the six pictures back.
  const fs::path back = dir / "back.raw";
  const Result sequence = run({"render", "-q", "-i", (dir / "f%02d.png").string(), "-o", back.string()});
  ASSERT_EQ(sequence.exitCode, 0) << sequence.err;
  EXPECT_EQ(readFrames(back).size(), 6 * kFramePixels);
  const Result beyond = with({"-o", (dir / "beyond.png").string(), "--frame", "6"});
  EXPECT_EQ(beyond.exitCode, 1);
  EXPECT_EQ(lineCount(beyond.err), 1) << beyond.err;
  EXPECT_NE(beyond.err.find("--frame 6"), std::string::npos) << beyond.err;
  EXPECT_FALSE(fs::exists(dir / "beyond.png"));
}

// A video holds the same 8-bit picture as a PNG: each 16-bit channel widened by repeating its top bits,
// so white stays white (a lossless codec gives exactly those bytes; H.264 comes within its rounding).
TEST_F(Media, VideoFramesAreWidenedAsPicturesAre) {
  const fs::path raw = dir / "scroll.raw", lossless = dir / "scroll.mkv";
  const std::vector<std::string> common = {"render", "-q", "-m", "raster_scroll", "--frames", "4", "--fps", "5", "-o"};
  auto with = [&](const fs::path& out) {
    std::vector<std::string> args = common;
    args.push_back(out.string());
    return run(args);
  };
  ASSERT_EQ(with(raw).exitCode, 0);
  std::vector<std::string> png = common;
  png.insert(png.end() - 1, {"--codec", "png"});
  png.push_back(lossless.string());
  ASSERT_EQ(run(png).exitCode, 0);
  const std::vector<uint16_t> frames = readFrames(raw);
  ASSERT_EQ(frames.size(), 4 * kFramePixels);
  std::vector<uint8_t> expected(kFramePixels * 3);
  vexfx::host::expandToRgb(frames.data() + 2 * kFramePixels, kFramePixels, VEX_RGB565, expected.data());
  EXPECT_EQ(decode(lossless, 2).rgb, expected);

  const std::vector<uint16_t> white(2 * kFramePixels, 0xFFFF);
  writeFile(dir / "white.raw", white.data(), white.size() * 2);
  const fs::path h264 = dir / "white.mp4";
  ASSERT_EQ(run({"render", "-q", "-i", (dir / "white.raw").string(), "--fps", "5", "-o", h264.string()}).exitCode, 0);
  const Decoded picture = decode(h264);
  ASSERT_EQ(picture.rgb.size(), kFramePixels * 3);
  for (int channel = 0; channel < 3; ++channel) EXPECT_GE(picture.at(160, 120)[channel], 253) << channel;
}

// A picture is read with its own colour matrix and range: BT.709 red (as nearly all HD video is tagged)
// and a full-range grey in formats that have no yuvj twin (VP9, 10-bit H.264).
TEST_F(Media, AnInputsColourMatrixAndRangeAreHonoured) {
  const struct {
    const char* name;
    const char* make;  // ffmpeg's arguments after -i
    uint8_t rgb[3];
  } cases[] = {
      {"red709.mp4", "-vf scale=out_color_matrix=bt709,format=yuv420p -colorspace bt709 -c:v libx264", {255, 0, 0}},
      {"grey.webm",
       "-vf scale=out_range=full,format=yuv420p -color_range pc -c:v libvpx-vp9 -lossless 1",
       {66, 65, 66}},
      {"grey10.mkv", "-vf scale=out_range=full,format=yuv420p10le -color_range pc -c:v libx264 -qp 0", {66, 65, 66}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string colour = std::string(c.name).rfind("red", 0) == 0 ? "red" : "0x404040";
    const fs::path in = dir / c.name, out = dir / (std::string(c.name) + ".png");
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=" + colour + ":s=320x240 -frames:v 1 " + c.make + " '" + in.string() + "'"));
    ASSERT_EQ(run({"render", "-q", "-i", in.string(), "-o", out.string()}).exitCode, 0);
    const Decoded picture = decode(out);
    ASSERT_EQ(picture.rgb.size(), kFramePixels * 3);
    for (int channel = 0; channel < 3; ++channel) {
      // One 5- or 6-bit step either way for the codec's rounding.
      EXPECT_NEAR(picture.at(160, 120)[channel], c.rgb[channel], 8) << "channel " << channel;
    }
  }
}

TEST_F(Media, SizesScalingAndTheNativeSize) {
  // nearest doubles every pixel exactly.
  const fs::path raw = dir / "frame.raw", doubled = dir / "doubled.png";
  ASSERT_EQ(run({"render", "-q", "-m", "edge", "--frames", "1", "-o", raw.string()}).exitCode, 0);
  ASSERT_EQ(run({"render", "-q", "-m", "edge", "--frames", "1", "--size", "640x480", "--scale", "nearest", "-o",
                 doubled.string()})
                .exitCode,
            0);
  std::vector<uint8_t> small(kFramePixels * 3);
  vexfx::host::expandToRgb(readFrames(raw).data(), kFramePixels, VEX_RGB565, small.data());
  const Decoded big = decode(doubled);
  ASSERT_EQ(big.width, 640);
  ASSERT_EQ(big.height, 480);
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 5) {
      ASSERT_EQ(0, std::memcmp(big.at(x, y), &small[((y / 2) * 320 + x / 2) * 3], 3)) << x << "," << y;
    }
  }
  // The input's own size, and a video at another size.
  const fs::path own = dir / "own.mp4", other = dir / "other.mkv";
  ASSERT_EQ(run({"render", "-q", "-i", av(), "--size", "input", "-o", own.string()}).exitCode, 0);
  EXPECT_EQ(probe(own, "v:0", "width"), "160");
  EXPECT_EQ(probe(own, "v:0", "height"), "120");
  ASSERT_EQ(run({"render", "-q", "-i", av(), "--size", "400x300", "--scale", "lanczos", "-o", other.string()}).exitCode,
            0);
  EXPECT_EQ(probe(other, "v:0", "width"), "400");

  // At --native, Edge filters the frames at the output size: raw frames of that size, not a 320 x 240
  // picture scaled up.
  const fs::path native = dir / "native.raw";
  Result result = run({"render", "-q", "-m", "edge", "-i", av(), "--native", "--size", "input", "--frames", "2", "-o",
                       native.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(fs::file_size(native), 2u * 160 * 120 * 2);
  // A module of fixed size keeps the chain at 320 x 240, and says so.
  result = run({"render", "-q", "-m", "edge", "-m", "glass", "-i", av(), "--native", "--size", "input", "--frames", "2",
                "-o", (dir / "fixed.mp4").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(lineCount(result.err), 1);
  EXPECT_NE(result.err.find("glass"), std::string::npos) << result.err;
  // Raw output holds the modules' own frames: no other size without --native.
  result = run({"render", "-q", "--frames", "1", "--size", "640x480", "-o", (dir / "big.raw").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  // Raw 320 x 240 frames brought to the --native size: a flat colour stays exactly that colour, with
  // nothing from the scaler on the terminal.
  const std::vector<uint16_t> flats = {0xFFFF, 0x8410, 0x001F, 0xF800};
  std::vector<uint16_t> flatFrames;
  for (uint16_t colour : flats) flatFrames.insert(flatFrames.end(), kFramePixels, colour);
  writeFile(dir / "flat.raw", flatFrames.data(), flatFrames.size() * 2);
  const fs::path flatBig = dir / "flat-big.raw";
  result =
      run({"render", "-q", "-i", (dir / "flat.raw").string(), "--native", "--size", "640x480", "-o", flatBig.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<uint16_t> big640 = readFrames(flatBig);
  ASSERT_EQ(big640.size(), flats.size() * 640 * 480);
  for (size_t f = 0; f < flats.size(); ++f) {
    const auto first = big640.begin() + static_cast<ptrdiff_t>(f * 640 * 480);
    EXPECT_EQ(std::count(first, first + 640 * 480, flats[f]), 640 * 480) << std::hex << flats[f];
  }
}

TEST_F(Media, APipedInputIsOpenedOnceAndRendersAtItsOwnSize) {
  // A pipe can be read once: its size comes from the one opening that renders it.
  const std::string feed = "ffmpeg -nostdin -v error -i '" + av() + "' -an ";
  const std::string out = (dir / "own.mp4").string(), raw = (dir / "own.raw").string();
  const struct {
    std::string line;
    std::string output;
  } cases[] = {
      {feed + "-f nut - | $VEXFX render -q -i - --size input -o '" + out + "'", out},
      {feed + "-f yuv4mpegpipe - | $VEXFX render -q -i - --input-format y4m --size input -o '" + out + "'", out},
      {"mkfifo '" + (dir / "fifo").string() + "' && { " + feed + "-f nut - > '" + (dir / "fifo").string() +
           "' & } && $VEXFX render -q -i '" + (dir / "fifo").string() + "' --size input -o '" + out + "' && wait",
       out},
      {feed + "-f nut - | $VEXFX render -q -m edge --native -i - --size input -o '" + raw + "'", raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(dir / "fifo");
    fs::remove(c.output);
    ASSERT_EQ(shell(c.line).exitCode, 0);
    if (c.output == raw) {
      EXPECT_EQ(fs::file_size(raw), 30u * 160 * 120 * 2);
      continue;
    }
    auto values = probeVideo(c.output);
    EXPECT_EQ(values["width"], "160");
    EXPECT_EQ(values["height"], "120");
    EXPECT_EQ(values["nb_read_frames"], "30");
  }
}

// A pixel shape that only the container gives (Matroska's display size over square-pixel H.264) shapes
// the picture as the bitstream's own would: 4:3 pixels shown 16:9 get bars above and below.
TEST_F(Media, TheContainersPixelShapeCounts) {
  const fs::path square = dir / "square.mkv", shown = dir / "shown169.mkv", out = dir / "shown169.png";
  ASSERT_TRUE(ffmpeg("-f lavfi -i color=white:size=320x240 -frames:v 1 -c:v libx264 '" + square.string() + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + square.string() + "' -c copy -aspect 16:9 '" + shown.string() + "'"));
  ASSERT_EQ(run({"render", "-q", "-i", shown.string(), "-o", out.string()}).exitCode, 0);
  const Decoded picture = decode(out);
  ASSERT_EQ(picture.rgb.size(), kFramePixels * 3);
  for (int y : {0, 27}) EXPECT_EQ(picture.at(160, y)[0] + picture.at(160, 239 - y)[0], 0) << "bar at row " << y;
  for (int y : {33, 120, 206}) EXPECT_GE(picture.at(160, y)[0], 240) << "picture at row " << y;
}

TEST_F(Media, APaddedPictureIsPaddedOutAtEveryOutputSize) {
  // A white 16:9 picture: padded into the frame with bars above and below, and brought out again whole,
  // with as much of the frame's bars as each output's shape has room for.
  const fs::path wide = dir / "wide.png";
  ASSERT_TRUE(ffmpeg("-f lavfi -i color=white:size=320x180 -frames:v 1 '" + wide.string() + "'"));
  const struct {
    const char* size;
    vexfx::host::Rect white;  // where the picture lies in the output
  } cases[] = {
      {"320x240", {0, 30, 320, 180}},
      {"640x480", {0, 60, 640, 360}},   // the frame's shape: the frame scaled, bars and all
      {"640x360", {0, 0, 640, 360}},    // the picture's own shape: the picture alone
      {"480x480", {0, 105, 480, 270}},  // taller: the whole frame, with bars of the output's own
      {"800x240", {186, 0, 427, 240}},  // wider than the picture: bars at the sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path out = dir / (std::string(c.size) + ".png");
    const Result result =
        run({"render", "-q", "-i", wide.string(), "--size", c.size, "--scale", "nearest", "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Decoded picture = decode(out);
    ASSERT_EQ(picture.rgb.size(), static_cast<size_t>(picture.width) * picture.height * 3);
    const vexfx::host::Rect& w = c.white;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        // Two pixels either side of each edge are left to the scaling.
        const bool inside = x >= w.x + 2 && x < w.x + w.w - 2 && y >= w.y + 2 && y < w.y + w.h - 2;
        const bool outside = x < w.x - 2 || x >= w.x + w.w + 2 || y < w.y - 2 || y >= w.y + w.h + 2;
        const uint8_t* p = picture.at(x, y);
        // White comes out of the dithered 16 bits as 0xFFBA here and there.
        if (inside) {
          ASSERT_GE(std::min({p[0], p[1], p[2]}), 200) << x << "," << y;
        }
        if (outside) {
          ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        }
      }
    }
  }
  // At the frame's shape the output is the 320 x 240 render scaled, pixel for pixel.
  const Decoded small = decode(dir / "320x240.png"), big = decode(dir / "640x480.png");
  for (int y = 0; y < 480; y += 3) {
    for (int x = 0; x < 640; x += 3) {
      ASSERT_EQ(0, std::memcmp(big.at(x, y), small.at(x / 2, y / 2), 3)) << x << "," << y;
    }
  }
}

TEST_F(Media, EveryContainerTakesTheCodecsItsMuxerStores) {
  // Full-range JPEG pictures in three containers, and codecs Matroska keeps in its compatibility mode;
  // each decodes to the frames the modules made.
  const fs::path reference = dir / "reference.raw";
  ASSERT_EQ(run({"render", "-q", "-i", av(), "--frames", "1", "-o", reference.string()}).exitCode, 0);
  std::vector<uint8_t> expected(kFramePixels * 3);
  vexfx::host::expandToRgb(readFrames(reference).data(), kFramePixels, VEX_RGB565, expected.data());
  const struct {
    const char* codec;
    const char* file;
    double meanError;  // per channel, of 255: 4:2:0 costs about 5 on this picture, a wrong range 17
  } cases[] = {
      {"mjpeg", "jpeg.avi", 8}, {"mjpeg", "jpeg.mkv", 8}, {"mjpeg", "jpeg.mov", 8},
      {"png", "png.mkv", 0},    {"utvideo", "ut.mkv", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path out = dir / c.file;
    const Result result = run({"render", "-q", "-i", av(), "--codec", c.codec, "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(probe(out, "v:0", "codec_name"), c.codec);
    EXPECT_EQ(probe(out, "v:0", "nb_read_frames"), "30");
    const Decoded first = decode(out);
    ASSERT_EQ(first.rgb.size(), expected.size());
    double error = 0;
    for (size_t i = 0; i < expected.size(); ++i) error += std::abs(int(first.rgb[i]) - int(expected[i]));
    EXPECT_LE(error / expected.size(), c.meanError);
  }
  // What the muxer cannot store is refused in one line naming the container and the codec.
  const Result refused = run({"render", "-q", "-i", av(), "--codec", "png", "-o", (dir / "png.ogv").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(lineCount(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find("ogv"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("png"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "png.ogv"));
}

TEST_F(Media, EncoderOptionsAndOverwriting) {
  const std::vector<std::string> common = {"render", "-q", "-m", "raster_scroll", "-i", av()};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };
  const fs::path hevc = dir / "hevc.mp4", fine = dir / "fine.mp4", coarse = dir / "coarse.mp4", low = dir / "low.mkv";
  Result result = with({"--codec", "libx265", "--preset", "ultrafast", "-o", hevc.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "") << "x265's own lines are for --verbose";
  EXPECT_EQ(probe(hevc, "v:0", "codec_name"), "hevc");
  ASSERT_EQ(with({"--crf", "5", "-o", fine.string()}).exitCode, 0);
  ASSERT_EQ(with({"--crf", "45", "-o", coarse.string()}).exitCode, 0);
  EXPECT_GT(fs::file_size(fine), 2 * fs::file_size(coarse));
  ASSERT_EQ(with({"--codec", "mpeg4", "--bitrate", "100k", "-o", low.string()}).exitCode, 0);
  EXPECT_EQ(probe(low, "v:0", "codec_name"), "mpeg4");
  EXPECT_LT(fs::file_size(low), fs::file_size(fine));
  result = with({"--codec", "libx265", "--verbose", "--frames", "2", "-o", (dir / "loud.mp4").string()});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_NE(result.err.find("x265"), std::string::npos) << "--verbose lets the encoder speak";

  // -n never replaces a file, before anything starts; -y (and the default) does.
  const std::string kept = "an older render";
  writeFile(dir / "kept.mp4", kept.data(), kept.size());
  result = with({"-n", "-o", (dir / "kept.mp4").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("-n"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(dir / "kept.mp4"), kept);
  ASSERT_EQ(with({"-y", "-o", (dir / "kept.mp4").string()}).exitCode, 0);
  EXPECT_EQ(probe(dir / "kept.mp4", "v:0", "nb_read_frames"), "30");
  ASSERT_EQ(with({"-n", "-o", (dir / "new.mp4").string()}).exitCode, 0);
}

TEST_F(Media, TheOutputRateStartAndDurationOfAVideoInput) {
  const fs::path all = dir / "all.raw";
  ASSERT_EQ(run({"render", "-q", "-i", av(), "-o", all.string()}).exitCode, 0);
  const std::vector<uint16_t> frames = readFrames(all);
  ASSERT_EQ(frames.size(), 30 * kFramePixels);
  auto frame = [](const std::vector<uint16_t>& pixels, size_t i) {
    return std::vector<uint16_t>(pixels.begin() + i * kFramePixels, pixels.begin() + (i + 1) * kFramePixels);
  };
  // --fps 60: every frame twice; --fps 15: every other frame.
  const fs::path fast = dir / "fast.raw", slow = dir / "slow.raw", part = dir / "part.raw";
  ASSERT_EQ(run({"render", "-q", "-i", av(), "--fps", "60", "-o", fast.string()}).exitCode, 0);
  ASSERT_EQ(run({"render", "-q", "-i", av(), "--fps", "15", "-o", slow.string()}).exitCode, 0);
  const std::vector<uint16_t> doubled = readFrames(fast), halved = readFrames(slow);
  ASSERT_EQ(doubled.size(), 60 * kFramePixels);
  ASSERT_EQ(halved.size(), 15 * kFramePixels);
  for (size_t i = 0; i < 30; i += 7) {
    EXPECT_EQ(frame(doubled, 2 * i), frame(frames, i)) << i;
    EXPECT_EQ(frame(doubled, 2 * i + 1), frame(frames, i)) << i;
  }
  for (size_t i = 0; i < 15; i += 4) EXPECT_EQ(frame(halved, i), frame(frames, 2 * i)) << i;
  const fs::path slowVideo = dir / "slow.mp4";
  ASSERT_EQ(run({"render", "-q", "-i", av(), "--fps", "15", "-o", slowVideo.string()}).exitCode, 0);
  EXPECT_EQ(probe(slowVideo, "v:0", "nb_read_frames"), "15");
  EXPECT_NEAR(probeNumber(slowVideo, "format", "duration"), 1.0, 0.07);

  // -ss 0.5 -t 0.25: frames 15 to 22 (a quarter second at 30 fps is 7.5 frames: 8 start in it).
  ASSERT_EQ(run({"render", "-q", "-i", av(), "-ss", "0.5", "-t", "0.25", "-o", part.string()}).exitCode, 0);
  const std::vector<uint16_t> middle = readFrames(part);
  ASSERT_EQ(middle.size(), 8 * kFramePixels);
  EXPECT_EQ(frame(middle, 0), frame(frames, 15));
  EXPECT_EQ(frame(middle, 7), frame(frames, 22));
  // The same on raw input and the test pattern.
  const fs::path rawPart = dir / "rawpart.raw", pattern = dir / "pattern.raw", patternPart = dir / "patternpart.raw";
  ASSERT_EQ(run({"render", "-q", "-i", all.string(), "-ss", "0.5", "-t", "0.25", "-o", rawPart.string()}).exitCode, 0);
  EXPECT_EQ(readFrames(rawPart), middle);
  ASSERT_EQ(run({"render", "-q", "--frames", "10", "-o", pattern.string()}).exitCode, 0);
  ASSERT_EQ(run({"render", "-q", "-ss", "0.1", "-t", "0.1", "-o", patternPart.string()}).exitCode, 0);
  const std::vector<uint16_t> patternFrames = readFrames(pattern), partFrames = readFrames(patternPart);
  ASSERT_EQ(partFrames.size(), 3 * kFramePixels);
  EXPECT_EQ(frame(partFrames, 0), frame(patternFrames, 3));
  EXPECT_EQ(frame(partFrames, 2), frame(patternFrames, 5));
}

// Transport streams joined with cat: the second one's clock starts again (or jumps 1000 s on), and the
// pictures and sound go on from where the first ended, as ffmpeg takes them.
TEST_F(Media, JoinedTransportStreamsPlayOnAcrossTheJoin) {
  const fs::path first = dir / "first.ts", again = dir / "again.ts", later = dir / "later.ts";
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c copy '" + first.string() + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c copy '" + again.string() + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + av() + "' -c copy -output_ts_offset 1000 '" + later.string() + "'"));
  for (const fs::path& second : {again, later}) {
    SCOPED_TRACE(second.filename().string());
    const fs::path joined = dir / ("joined-" + second.stem().string() + ".ts");
    {
      std::ofstream out(joined, std::ios::binary);
      for (const fs::path& part : {first, second}) {
        out << readFile(part);
      }
    }
    const fs::path out = dir / ("joined-" + second.stem().string() + ".mp4");
    const Result result = run({"render", "-q", "-m", "smooth", "-i", joined.string(), "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(probe(out, "v:0", "nb_read_frames"), "60");
    const std::string decodedAudio =
        shell("ffmpeg -nostdin -v error -i '" + out.string() + "' -map 0:a -f s16le -ac 1 -ar 8000 - | wc -c").out;
    EXPECT_NEAR(std::atof(decodedAudio.c_str()) / 2 / 8000, 2.0, 0.1) << decodedAudio;
  }
}

// A transport stream whose sound leaves out a stretch of over 10 s (silence dropped) while the pictures
// go on is not a join: the sound after the gap stays where it was, with its pictures.
TEST_F(Media, ASoundGapInATransportStreamStaysAGap) {
  const fs::path gap = dir / "gap.ts", out = dir / "gap.mkv";
  ASSERT_TRUE(
      ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=16 -f lavfi -i sine=duration=16 "
             "-af \"aselect='not(between(t,2,14))'\" -c:v mpeg2video -c:a mp2 '" +
             gap.string() + "'"));
  const Result result = run({"render", "-q", "-m", "smooth", "-i", gap.string(), "-o", out.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(probe(out, "v:0", "nb_read_frames"), "400");
  const std::string last = shell("ffprobe -v error -select_streams a -show_entries packet=pts_time -of csv=p=0 '" +
                                 out.string() + "' | tail -1")
                               .out;
  EXPECT_NEAR(std::atof(last.c_str()), 16.0, 0.2) << last;
}

// An MP3 with a cover picture: the picture is the video, with no frame rate of its own (its stream's
// r_frame_rate is the 90 kHz clock), so it takes the default rate, which every encoder takes.
TEST_F(Media, ACoverPictureTakesTheDefaultRate) {
  const fs::path cover = dir / "cover.mp3", picture = dir / "cover.jpg";
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 '" + picture.string() + "'"));
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=duration=1 -i '" + picture.string() +
                     "' -map 0 -map 1 -c:a libmp3lame -c:v copy -disposition:v attached_pic -id3v2_version 3 '" +
                     cover.string() + "'"));
  for (const char* extension : {"mpg", "avi", "mp4"}) {
    SCOPED_TRACE(extension);
    const fs::path out = dir / (std::string("from-cover.") + extension);
    const Result result = run({"render", "-q", "-m", "edge", "-i", cover.string(), "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const double fps = probeNumber(out, "v:0", "r_frame_rate");
    EXPECT_GT(fps, 0.0);
    EXPECT_LE(fps, 60.0);
  }
}

// Encoders of a fixed set of rates take one of them that is the same to a part in 10^4: 29.97 fps is
// 30000/1001 in MPEG-1 and MPEG-2, with every frame kept. A rate further from all of them is refused in one
// line, not written at a rate that would stretch the video.
TEST_F(Media, AFixedRateEncoderTakesTheNearestRate) {
  for (const char* file : {"ntsc.mpg", "ntsc.ts"}) {
    SCOPED_TRACE(file);
    const Result result = run({"render", "-q", "--fps", "29.97", "--frames", "20", "-o", (dir / file).string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(probe(dir / file, "v:0", "r_frame_rate"), "30000/1001");
    EXPECT_EQ(probe(dir / file, "v:0", "nb_read_frames"), "20");
  }
  const Result refused = run({"render", "-q", "--fps", "27", "--frames", "20", "-o", (dir / "pal.mpg").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(lineCount(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find("27/1"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "pal.mpg"));
}

TEST_F(Media, AnInputOfKnownLengthHasAKnownFrameCountInEveryContainer) {
  // What the progress line shows as its total: mkv and webm keep no frame count, only a duration.
  for (const char* extension : {"mp4", "mkv", "webm"}) {
    SCOPED_TRACE(extension);
    const fs::path file = dir / (std::string("in.") + extension);
    ASSERT_TRUE(ffmpeg("-i '" + av() + "' -an " +
                       (std::string(extension) == "webm" ? "-c:v libvpx-vp9 -deadline realtime " : "") + "'" +
                       file.string() + "'"));
    vexfx::host::SourceOptions options;
    auto source = vexfx::host::openSource(file.string(), options);
    ASSERT_TRUE(source->frameCount().has_value());
    EXPECT_EQ(*source->frameCount(), 30);
  }
}

TEST_F(Media, TheCalendarStartsAtClockStartAndMovesWithTheFrames) {
  // The same start renders the same frames in any time zone, at any moment; without it the wall clock.
  const fs::path a = dir / "a.raw", b = dir / "b.raw", c = dir / "c.raw", d = dir / "d.raw";
  // Style 0 shows the seconds.
  const std::vector<std::string> args = {"render", "-q", "-m", "time_generator", "--frames", "40"};
  auto render = [&](const fs::path& out, std::vector<std::string> more, Environment env = {}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), more.begin(), more.end());
    all.insert(all.end(), {"-o", out.string()});
    return run(all, env);
  };
  ASSERT_EQ(render(a, {"--clock-start", "2024-05-01 12:30:58"}, {{"TZ", "UTC"}}).exitCode, 0);
  ASSERT_EQ(render(b, {"--clock-start", "2024-05-01 12:30:58"}, {{"TZ", "Asia/Tokyo"}}).exitCode, 0);
  ASSERT_EQ(render(c, {"--clock-start", "@1714566658"}, {{"TZ", "UTC"}}).exitCode, 0);
  ASSERT_EQ(render(d, {"--clock-start", "2024-05-01 12:31:00"}, {{"TZ", "UTC"}}).exitCode, 0);
  const std::vector<uint16_t> first = readFrames(a);
  EXPECT_EQ(readFrames(b), first);
  EXPECT_EQ(readFrames(c), first) << "@1714566658 is 2024-05-01 12:30:58 UTC";
  // Another start draws another time; within a render the seconds go on with the frames (40 frames at
  // 30 fps from 12:30:58 reach 12:30:59).
  const std::vector<uint16_t> later = readFrames(d);
  EXPECT_NE(std::vector<uint16_t>(first.begin(), first.begin() + kFramePixels),
            std::vector<uint16_t>(later.begin(), later.begin() + kFramePixels));
  EXPECT_NE(std::vector<uint16_t>(first.begin(), first.begin() + kFramePixels),
            std::vector<uint16_t>(first.end() - kFramePixels, first.end()))
      << "the clock moves with the frames";
  const Result bad = render(dir / "bad.raw", {"--clock-start", "2024-02-30 10:00:00"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(lineCount(bad.err), 1) << bad.err;
}

TEST_F(Media, ModulesSayWhatTheyDoAndParametersAreSetByName) {
  Result result = run({"list"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("    level 0-7 (Threshold level), default 2"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("mode 0 screen blend, 1 replace"), std::string::npos) << result.out;
  result = run({"info", "gl_tunnel"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("direction -1 clockwise, 1 counter-clockwise"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("speed 1,2,3,4,6,8,10"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("thumbnail"), std::string::npos) << result.out;
  result = run({"info", "no_such_module"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;

  // level=5 from the start of 2 is three presses up; mode=replace is one up; speed=up one value on.
  const struct {
    const char* module;
    const char* byName;
    const char* byKeys;
  } cases[] = {
      {"edge", "1:level=5", "1:up,1:up,1:up"},
      {"converge", "2:mode=replace,4:speed=up", "2:up,4:down"},
      {"glass", "0:level=0,3:level=up", "0:down,0:down,3:up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const fs::path named = dir / "named.raw", pressed = dir / "pressed.raw";
    ASSERT_EQ(run({"render", "-q", "-m", c.module, "--frames", "6", "--keys", c.byName, "-o", named.string()}).exitCode,
              0);
    ASSERT_EQ(
        run({"render", "-q", "-m", c.module, "--frames", "6", "--keys", c.byKeys, "-o", pressed.string()}).exitCode, 0);
    EXPECT_EQ(readFile(named), readFile(pressed));
  }
  for (const char* bad : {"0:levl=3", "0:level=9", "0:level=high"}) {
    result = run({"render", "-q", "-m", "edge", "--frames", "1", "--keys", bad, "-o", (dir / "x.raw").string()});
    EXPECT_EQ(result.exitCode, 1) << bad;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(bad), std::string::npos) << result.err;
  }
}

TEST_F(Media, TheCommandLineFindsItsWay) {
  Result result = run({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("vexfx 1.", 0), 0u) << result.out;
  result = run({"rendr", "-o", "x.mp4"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("unknown command 'rendr'; did you mean 'render'?"), std::string::npos) << result.err;
  result = run({"frobnicate"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("'frobnicate'"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("did you mean"), std::string::npos) << result.err;

  // live without a display: one line, at once.
  result = run({"live", "--frames", "3"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("display"), std::string::npos) << result.err;

  // A GL device that is not there.
  result =
      run({"render", "-m", "gl_tunnel", "--frames", "1", "-o", (dir / "gl.raw").string()}, {{"VEXFX_GL_DEVICE", "42"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("VEXFX_GL_DEVICE=42"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(dir / "gl.raw"));

  // Every new option's bad values: one line each.
  const std::string out = (dir / "bad.mp4").string();
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--size", "0x0"}, "0x0"},
      {{"--size", "100000x100000"}, "100000x100000"},
      {{"--size", "big"}, "big"},
      {{"--codec", "nosuchcodec"}, "nosuchcodec"},
      {{"--codec", "vp8"}, "vp8"},
      {{"-ss", "-1"}, "-1"},
      {{"-t", "soon"}, "soon"},
      {{"--clock-start", "tomorrow"}, "tomorrow"},
      {{"--crf", "99"}, "99"},
      {{"--crf", "-3"}, "-3"},
      {{"--preset", "fastest"}, "fastest"},
      {{"--bitrate", "lots"}, "lots"},
      {{"--scale", "smooth"}, "smooth"},
      {{"--frame", "first"}, "first"},
      {{"--input-format", "nosuchformat"}, "nosuchformat"},
      {{"--output-format", "nosuchformat"}, "nosuchformat"},
      {{"-y", "-n"}, "-n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", "--frames", "2", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    result = run(args);
    EXPECT_NE(result.exitCode, 0) << c.mentions;
    EXPECT_EQ(lineCount(result.err), 1) << c.mentions << ":\n" << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out)) << c.mentions;
  }
}

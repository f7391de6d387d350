// The render's three-stage pipeline: the same frames as one thread gives, in order; every stop (the end,
// a limit, an interrupt, a failing stage) without a hang, a lost or a doubled frame; the pool's bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/packet.h>
}

#include "host/engine.h"
#include "host/error.h"
#include "host/frame_io.h"
#include "host/pipeline.h"
#include "tests/support/test_host.h"

using namespace vexfx::host;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so two outputs that compare equal prove
// something only once the size of one has been checked.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Raw frames in, through a chain of edge and raster_scroll with a key on the way, raw frames out: the
// render's own stages on the render's own source and sink.
int64_t renderRaw(const fs::path& input, const fs::path& output, const PipelineOptions& options) {
  const std::vector<std::string> modules = {vexfx::test::modulePath("edge"), vexfx::test::modulePath("raster_scroll")};
  vexfx_options engineOptions;
  vexfx_options_init(&engineOptions);
  EngineInstance session(modules, engineOptions);
  session.start();
  auto source = openRawSource(input.string(), SourceOptions{});
  auto sink = openRawSink(output.string(), Overwrite::Yes);
  PipelineStages stages;
  stages.read = [&](PipelineFrame& frame) { return source->read(frame.pixels.data(), frame.time); };
  stages.process = [&](PipelineFrame& frame) {
    // The key is sent from inside the chain's stage, just before frame 5 is processed, so it falls
    // on the same frame whether or not reading and writing have their own threads.
    if (frame.index == 5) session.key(200);
    // 640 is the row's length in bytes: 320 pixels of two bytes each.
    const vexfx_frame in{frame.pixels.data(), 320, 240, 640, VEXFX_FORMAT_RGB565};
    session.process(frame.time.clockMs, &in, nullptr);
    int32_t width = 0, height = 0;
    // The write stage sees the PipelineFrame and not the session, so the chain's picture is copied
    // back over the input pixels. The frame then carries its own result while the session goes on
    // to the next one.
    std::memcpy(frame.pixels.data(), session.framePixels(width, height), kFrameBytes);
    return true;
  };
  stages.write = [&](PipelineFrame& frame) {
    sink->write(frame.pixels.data(), FrameSize{}, frame.time);
    return true;
  };
  const int64_t frames = runPipeline(stages, options);
  session.stop();
  // Closed before returning, because the caller reads the output file straight away.
  sink->close();
  return frames;
}

// Frames numbered in their first pixel, read until `inputFrames`.
struct CountingStages {
  // The stages capture this, so the object has to stay where it was built for as long as they may
  // run. Its mutex and atomics already rule out a copy or a move.
  explicit CountingStages(int64_t inputFrames) : inputFrames_(inputFrames) {
    stages.read = [this](PipelineFrame& frame) {
      // The end of input is reported before anything is counted or changed, so `read` stays at the
      // number of frames really delivered.
      if (read >= inputFrames_) return false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        readerThreads.insert(std::this_thread::get_id());
      }
      frame.pixels[0] = static_cast<uint16_t>(read);
      frame.time = constantRateTime(read, Rational{30, 1});
      // Counts the frame just read as well: with 4 read before it and 1 written, this gives 5 - 1
      // = 4. The loop keeps the largest value seen; a failed exchange reloads `seen`, and the loop
      // ends once the maximum is stored or a larger one is already there.
      const int64_t ahead = ++read - written.load();
      for (int64_t seen = maxAhead.load(); ahead > seen && !maxAhead.compare_exchange_weak(seen, ahead);) {
      }
      return true;
    };
    stages.process = [this](PipelineFrame& frame) {
      // One mutex guards the thread sets and both vectors, since the three stages may run on three
      // threads at once.
      std::lock_guard<std::mutex> lock(mutex);
      chainThreads.insert(std::this_thread::get_id());
      processed.push_back(frame.pixels[0]);
      return true;
    };
    stages.write = [this](PipelineFrame& frame) {
      std::lock_guard<std::mutex> lock(mutex);
      writerThreads.insert(std::this_thread::get_id());
      // A frame can carry audio and no picture. It adds no number to `out`, yet still counts as
      // written for the read-ahead measure.
      if (frame.picture) out.push_back(frame.pixels[0]);
      ++written;
      return true;
    };
  }

  PipelineStages stages;
  // Atomic because the reader compares its count with the writer's progress while both are
  // running.
  std::atomic<int64_t> read{0}, written{0}, maxAhead{0};
  std::mutex mutex;
  std::vector<uint16_t> processed, out;
  std::set<std::thread::id> readerThreads, chainThreads, writerThreads;

 private:
  int64_t inputFrames_;
};

// The numbers the reader stamps on its first `count` frames: 3 gives 0, 1, 2, and 0 gives an empty
// list. Equality with it rules out a lost, doubled or reordered frame in one comparison.
std::vector<uint16_t> upTo(int64_t count) {
  std::vector<uint16_t> numbers;
  for (int64_t i = 0; i < count; ++i) numbers.push_back(static_cast<uint16_t>(i));
  return numbers;
}

// A packet with a timestamp and no data: the pts is all that the order test looks at.
PacketPtr packetAt(int64_t pts) {
  PacketPtr packet(av_packet_alloc());
  packet->pts = pts;
  return packet;
}

}  // namespace

TEST(Pipeline, ThreadedRawRenderThroughAChainIsByteIdenticalToTheSerialOne) {
  vexfx::test::TempRegistry registry;
  const fs::path folder = registry.root();
  const auto pixels = vexfx::test::randomPixels(kFramePixels * 40, 17);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the first render opens the file. Two bytes are written for each 16-bit pixel.
  std::ofstream(folder / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 2));
  PipelineOptions serial;
  serial.threaded = false;
  ASSERT_EQ(renderRaw(folder / "in.raw", folder / "serial.raw", serial), 40);
  const std::string expected = readFile(folder / "serial.raw");
  // Makes sure that the reference holds all 40 frames; otherwise two empty files would pass as
  // identical below.
  ASSERT_EQ(expected.size(), pixels.size() * 2);
  for (const size_t depth : {1, 3}) {
    PipelineOptions threaded;
    threaded.queueDepth = depth;
    EXPECT_EQ(renderRaw(folder / "in.raw", folder / "threaded.raw", threaded), 40) << "depth " << depth;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of raw pixels.
    EXPECT_TRUE(readFile(folder / "threaded.raw") == expected) << "depth " << depth;
  }
}

TEST(Pipeline, EveryFrameOnceAndInOrderWhateverEndsIt) {
  const struct {
    const char* what;
    int64_t inputFrames;
    std::optional<int64_t> limit;
    // With 57 frames of input a limit of 20 ends the run at 20, while a limit of 3 on an empty
    // input still gives 0: whichever end comes first decides.
    int64_t expected;
  } cases[] = {{"end of input", 57, std::nullopt, 57}, {"frame limit", 57, 20, 20}, {"empty input", 0, 3, 0}};
  for (const auto& c : cases) {
    for (const bool threaded : {false, true}) {
      CountingStages counting(c.inputFrames);
      PipelineOptions options;
      options.threaded = threaded;
      options.frameLimit = c.limit;
      int64_t lastWritten = 0;
      // The callback receives the running total, so it has to go 1, 2, 3 and so on without a gap
      // or a repeat.
      counting.stages.written = [&](int64_t count) {
        EXPECT_EQ(count, lastWritten + 1) << c.what;
        lastWritten = count;
      };
      EXPECT_EQ(runPipeline(counting.stages, options), c.expected) << c.what;
      EXPECT_EQ(counting.out, upTo(c.expected)) << c.what << (threaded ? " threaded" : " serial");
      // The chain must not take frames past the limit either, even if the reader has already
      // fetched some: a module would have seen a frame that is not in the output.
      EXPECT_EQ(counting.processed, upTo(c.expected)) << c.what;
      EXPECT_EQ(lastWritten, c.expected) << c.what;
    }
  }
}

TEST(Pipeline, AudioGoesOutInOrderBeforeItsFrameAndTheRestAfterTheLast) {
  for (const bool threaded : {false, true}) {
    CountingStages counting(20);
    // Copied out first, because the assignment below replaces the stage and the lambda would
    // otherwise call itself.
    auto read = counting.stages.read;
    counting.stages.read = [&](PipelineFrame& frame) {
      if (!read(frame)) return false;
      const int64_t index = counting.read - 1;  // the pipeline numbers the frame once it is read
      // Frames carry 0, 1, 2, 0, 1, 2 packets and so on, with the frame number in the pts: frame 5
      // brings 50 and 51.
      for (int64_t i = 0; i < index % 3; ++i) frame.audio.push_back(packetAt(index * 10 + i));
      return true;
    };
    counting.stages.readRest = [](std::vector<PacketPtr>& audio) {
      audio.push_back(packetAt(1000));
      audio.push_back(packetAt(1001));
    };
    std::vector<int64_t> order, expected;  // audio as its pts, pictures as -1 - index
    // Takes the place of the counting writer altogether, so `out` and `written` stay untouched in
    // this test. Pictures are logged as negative numbers and cannot be mistaken for a pts.
    counting.stages.write = [&](PipelineFrame& frame) {
      for (const PacketPtr& packet : frame.audio) order.push_back(packet->pts);
      if (frame.picture) order.push_back(-1 - frame.index);
      return true;
    };
    PipelineOptions options;
    options.threaded = threaded;
    options.queueDepth = 1;
    EXPECT_EQ(runPipeline(counting.stages, options), 20);
    // Builds -1, 10, -2, 20, 21, -3, -4, 40, -5 and so on: each frame's packets, then its picture.
    for (int64_t f = 0; f < 20; ++f) {
      for (int64_t i = 0; i < f % 3; ++i) expected.push_back(f * 10 + i);
      expected.push_back(-1 - f);
    }
    expected.push_back(1000);
    expected.push_back(1001);
    EXPECT_EQ(order, expected) << (threaded ? "threaded" : "serial");
  }
}

TEST(Pipeline, TheChainRunsOnTheCallingThreadAndReadingAndWritingOnTwoOthers) {
  CountingStages counting(200);
  // A slow writer: reading and the chain run ahead of it until the pool is used up.
  auto write = counting.stages.write;
  counting.stages.write = [&](PipelineFrame& frame) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return write(frame);
  };
  PipelineOptions options;
  options.queueDepth = 2;
  EXPECT_EQ(runPipeline(counting.stages, options), 200);
  // One id per set means that no stage moved between threads. These are assertions because the
  // sets are dereferenced next.
  ASSERT_EQ(counting.readerThreads.size(), 1u);
  ASSERT_EQ(counting.chainThreads.size(), 1u);
  ASSERT_EQ(counting.writerThreads.size(), 1u);
  const std::thread::id reader = *counting.readerThreads.begin(), writer = *counting.writerThreads.begin();
  EXPECT_EQ(*counting.chainThreads.begin(), std::this_thread::get_id());
  EXPECT_NE(reader, std::this_thread::get_id());
  EXPECT_NE(writer, std::this_thread::get_id());
  EXPECT_NE(reader, writer);
  // Never more frames read and not yet written than the pool holds: one per stage and two full queues.
  EXPECT_LE(counting.maxAhead.load(), static_cast<int64_t>(poolSize(2)));
  // Strict turns of read, chain and write would never get past 1, so 3 shows that the stages
  // overlap.
  EXPECT_GE(counting.maxAhead.load(), 3) << "reading never ran ahead of writing";
}

TEST(Pipeline, AnInterruptStopsReadingAndEveryFrameThroughTheChainIsWritten) {
  for (const bool threaded : {false, true}) {
    std::atomic<bool> interrupted{false};
    CountingStages counting(1000000);
    auto read = counting.stages.read;
    counting.stages.read = [&](PipelineFrame& frame) {
      // At this point frames 0 to 29 have been read. The read in progress still completes and
      // delivers frame 30, which is why exactly 31 are counted below.
      if (counting.read == 30) interrupted = true;  // as if Ctrl-C came while frame 30 was read
      return read(frame);
    };
    PipelineOptions options;
    options.threaded = threaded;
    options.interrupted = &interrupted;
    const int64_t frames = runPipeline(counting.stages, options);
    EXPECT_EQ(counting.read.load(), 31);
    // The chain stops at the flag too: the frames read after the last one it took are never written.
    EXPECT_LE(frames, 31);
    // On one thread frame 30 goes through the chain and the writer before the flag is looked at
    // again, so the count is exact. With threads it depends on how far the chain had come.
    if (!threaded) {
      EXPECT_EQ(frames, 31);
    }
    // Wherever the chain stopped, the two lists must match: if it took 27 frames, both hold 0 to
    // 26. A frame that modules have seen but that was not written would show up here.
    EXPECT_EQ(counting.processed, upTo(frames));
    EXPECT_EQ(counting.out, upTo(frames));
  }
}

TEST(Pipeline, AnOutputThatGoesAwayEndsTheRenderWithWhatWasWritten) {
  for (const bool threaded : {false, true}) {
    CountingStages counting(1000000);
    auto write = counting.stages.write;
    // The && skips the counting writer for frame 10, so the refused frame is neither recorded nor
    // counted, and frames 0 to 9 make the 10 expected.
    counting.stages.write = [&](PipelineFrame& frame) { return frame.index != 10 && write(frame); };
    PipelineOptions options;
    options.threaded = threaded;
    EXPECT_EQ(runPipeline(counting.stages, options), 10);
    EXPECT_EQ(counting.out, upTo(10));
    // Frames 0 to 10 had to be read to reach the refusal; beyond them the reader can be ahead by
    // no more than the pool.
    EXPECT_LE(counting.read.load(), 11 + static_cast<int64_t>(poolSize(options.queueDepth)));
  }
}

TEST(Pipeline, AFailingStageStopsAllOfThemAndItsErrorLeavesOnce) {
  enum Stage { Read, Process, Write };
  const struct {
    Stage failing;
    int64_t at;
    // Equal to `at` in every case, even for a failing read: frames 0 to 11 are already under way
    // when reading frame 12 throws, and they must still be written before the error leaves.
    int64_t writtenBefore;  // frames written when the error leaves
  } cases[] = {{Read, 12, 12}, {Process, 9, 9}, {Write, 7, 7}, {Write, 0, 0}, {Read, 0, 0}};
  for (const auto& c : cases) {
    for (const bool threaded : {false, true}) {
      CountingStages counting(1000000);  // the input would go on for ever
      PipelineStages& stages = counting.stages;
      auto read = stages.read;
      auto process = stages.process;
      auto write = stages.write;
      const std::string message = "stage " + std::to_string(c.failing) + " failed at " + std::to_string(c.at);
      if (c.failing == Read) {
        stages.read = [&](PipelineFrame& frame) {
          // Goes by the counter and not by frame.index, since the pipeline numbers a frame only
          // after it has been read.
          if (counting.read == c.at) throw HostError(message);
          return read(frame);
        };
      } else if (c.failing == Process) {
        stages.process = [&](PipelineFrame& frame) {
          if (frame.index == c.at) throw HostError(message);
          return process(frame);
        };
      } else {
        stages.write = [&](PipelineFrame& frame) {
          if (frame.index == c.at) throw HostError(message);
          return write(frame);
        };
      }
      PipelineOptions options;
      options.threaded = threaded;
      try {
        runPipeline(stages, options);
        ADD_FAILURE() << message << ": no error";
      } catch (const HostError& error) {
        EXPECT_EQ(std::string(error.what()), message);
      }
      EXPECT_EQ(counting.out, upTo(c.writtenBefore)) << message << (threaded ? " threaded" : " serial");
      // Reading stopped soon after: at most a pool's worth of frames past the one that failed.
      EXPECT_LE(counting.read.load(), c.at + static_cast<int64_t>(poolSize(options.queueDepth)) + 1) << message;
    }
  }
}

TEST(Pipeline, AChainThatSaysStopEndsTheRenderWithoutThatFrame) {
  for (const bool threaded : {false, true}) {
    CountingStages counting(100);
    auto process = counting.stages.process;
    // Frame 15 is refused before the counting stage sees it and must not reach the writer, which
    // leaves frames 0 to 14.
    counting.stages.process = [&](PipelineFrame& frame) { return frame.index != 15 && process(frame); };
    PipelineOptions options;
    options.threaded = threaded;
    EXPECT_EQ(runPipeline(counting.stages, options), 15);
    EXPECT_EQ(counting.out, upTo(15));
  }
}

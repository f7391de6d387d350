// The render's frame loop as three stages: reading (decoding, scaling and conversion into the modules'
// format), the module chain, and writing (conversion and encoding). Threaded, reading and writing have a
// thread each and the chain stays on the calling thread, frame after frame in order (a preview window is
// polled and drawn there too). Two bounded queues join the stages, and the frames they carry come from a
// fixed pool, so a render holds at most poolSize(queueDepth) frames however fast or slow each stage is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/frame_io.h"

namespace vexfx::host {

struct PipelineFrame {
  std::vector<uint16_t> pixels;  // PipelineOptions::framePixels of them
  FrameTime time;
  int64_t index = 0;             // in reading order, from 0
  std::vector<PacketPtr> audio;  // audio that goes out before this frame's picture
  bool picture = true;           // false: the audio after the last picture, which the chain never sees
};

struct PipelineStages {
  // Fills the frame's pixels and time and adds the audio that goes before it; false at the end.
  std::function<bool(PipelineFrame&)> read;
  // Once reading has ended: the audio left after the last picture. May be empty.
  std::function<void(std::vector<PacketPtr>&)> readRest;
  // Runs the chain on the frame, in place; false ends the render without this frame (a closed window).
  std::function<bool(PipelineFrame&)> process;
  // Writes the frame's audio, then its picture if it has one; false when the output takes no more (its
  // reader went away), which ends the render as the end of the input does. May be empty.
  std::function<bool(PipelineFrame&)> write;
  // Called after each picture written, with the number written so far, on the writing thread.
  std::function<void(int64_t)> written;
};

struct PipelineOptions {
  bool threaded = true;   // false: every stage on the calling thread, one frame at a time
  size_t queueDepth = 3;  // frames that may wait between two stages
  size_t framePixels = kFramePixels;
  std::optional<int64_t> frameLimit;
  const std::atomic<bool>* interrupted = nullptr;  // checked before each frame is read and processed
};

// Frames that exist at once: one in each stage and a full queue between each two.
constexpr size_t poolSize(size_t queueDepth) { return 2 * queueDepth + 3; }

// Runs frames through the stages until the input ends, the frame limit is reached, `interrupted` is set,
// `process` says stop or `write` says the output is gone, and returns the number of pictures written.
// Every frame that went through the chain is written, once and in order, before this returns. The first
// exception a stage throws stops all of them (what the chain had finished is still written unless writing
// itself failed), and leaves here once every thread has stopped.
int64_t runPipeline(const PipelineStages& stages, const PipelineOptions& options);

}  // namespace vexfx::host

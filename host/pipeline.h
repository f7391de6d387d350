// The render's frame loop as three stages: reading (decoding, scaling and conversion into the modules'
// format), the module chain, and writing (conversion and encoding). Threaded, each stage has a thread of its
// own: reading stays on the calling thread, so that a signal still interrupts a read that blocks there as it
// did in a loop of one thread; the chain runs on one thread of its own, frame after frame in order; writing
// on another. Two bounded queues join them, and the frames they carry come from a fixed pool, so a render
// holds at most poolSize(queueDepth) frames however fast or slow each stage is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/frame_io.h"

namespace vexfx::host {

struct PipelineFrame {
  std::vector<uint16_t> pixels = std::vector<uint16_t>(kFramePixels);
  FrameTime time;
  int64_t index = 0;  // in reading order, from 0
};

struct PipelineStages {
  // Fills the frame's pixels and time; false at the end of the input.
  std::function<bool(PipelineFrame&)> read;
  // Runs the chain on the frame, in place; false ends the render without this frame (a closed window).
  std::function<bool(PipelineFrame&)> process;
  // Writes the frame out; may be empty when there is no output.
  std::function<void(const PipelineFrame&)> write;
  // Called after each frame written, with the number written so far, on the writing thread.
  std::function<void(int64_t)> written;
};

struct PipelineOptions {
  bool threaded = true;   // false: every stage on the calling thread, one frame at a time
  size_t queueDepth = 2;  // frames that may wait between two stages
  std::optional<int64_t> frameLimit;
  const std::atomic<bool>* interrupted = nullptr;  // checked before each frame is read
};

// Frames that exist at once: one in each stage and a full queue between each two.
constexpr size_t poolSize(size_t queueDepth) { return 2 * queueDepth + 3; }

// Runs frames through the stages until the input ends, the frame limit is reached, `interrupted` is set or
// `process` says stop, and returns the number of frames written. Every frame read before the end goes
// through the chain and is written, once and in order. The first exception a stage throws stops all of
// them: frames that had gone through the chain before it are still written unless writing itself failed,
// and once every thread has stopped that exception leaves here.
int64_t runPipeline(const PipelineStages& stages, const PipelineOptions& options);

}  // namespace vexfx::host

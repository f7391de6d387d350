#include "host/pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vexfx::host {

namespace {

// A queue of frames between two stages. close() lets the consumer take what is left and then see the end;
// abort() wakes everyone at once and makes every later push and pop fail, for a stage that stopped early.
class FrameQueue {
 public:
  explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

  bool push(PipelineFrame* frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [&] { return aborted_ || items_.size() < capacity_; });
    if (aborted_) return false;
    items_.push_back(frame);
    notEmpty_.notify_one();
    return true;
  }

  // False at the end (closed and empty) or when aborted.
  bool pop(PipelineFrame*& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
    if (aborted_ || items_.empty()) return false;
    frame = items_.front();
    items_.pop_front();
    notFull_.notify_one();
    return true;
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
  }

  void abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<PipelineFrame*> items_;
  size_t capacity_;
  bool closed_ = false;
  bool aborted_ = false;
};

class FirstError {
 public:
  void keep(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = error;
  }
  void rethrow() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
};

bool isInterrupted(const PipelineOptions& options) {
  return options.interrupted != nullptr && options.interrupted->load(std::memory_order_relaxed);
}

bool stopBeforeRead(const PipelineOptions& options, int64_t read) {
  return isInterrupted(options) || (options.frameLimit && read >= *options.frameLimit);
}

// Writes a frame and counts its picture; false when the output takes no more.
bool writeFrame(const PipelineStages& stages, PipelineFrame& frame, int64_t& written) {
  if (stages.write && !stages.write(frame)) return false;
  frame.audio.clear();
  if (frame.picture) {
    ++written;
    if (stages.written) stages.written(written);
  }
  return true;
}

int64_t runSerial(const PipelineStages& stages, const PipelineOptions& options) {
  PipelineFrame frame;
  frame.pixels.resize(options.framePixels);
  int64_t read = 0, written = 0;
  while (!stopBeforeRead(options, read)) {
    if (!stages.read(frame)) break;
    frame.index = read++;
    if (!stages.process(frame)) return written;
    if (!writeFrame(stages, frame, written)) return written;
  }
  // After an interrupt the output ends with its last picture, as it does when threaded.
  if (stages.readRest && !isInterrupted(options)) {
    frame.picture = false;
    stages.readRest(frame.audio);
    if (!frame.audio.empty()) writeFrame(stages, frame, written);
  }
  return written;
}

// The signals the program stops on go to the calling thread alone: the worker threads (and the
// encoder's threads, which the writer starts) never take them, so a handler always runs where the chain
// can look at the flag it sets.
class BlockStopSignals {
 public:
  BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
  }
  ~BlockStopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockStopSignals(const BlockStopSignals&) = delete;
  BlockStopSignals& operator=(const BlockStopSignals&) = delete;

 private:
  sigset_t previous_;
};

int64_t runThreaded(const PipelineStages& stages, const PipelineOptions& options) {
  const size_t depth = options.queueDepth == 0 ? 1 : options.queueDepth;
  std::vector<std::unique_ptr<PipelineFrame>> pool;
  FrameQueue free(poolSize(depth)), toChain(depth), toWriter(depth);
  for (size_t i = 0; i < poolSize(depth); ++i) {
    pool.push_back(std::make_unique<PipelineFrame>());
    pool.back()->pixels.resize(options.framePixels);
    free.push(pool.back().get());
  }
  FirstError error;
  // Ends the stages before the chain; the writer still takes what the chain finished.
  auto stopReading = [&] {
    toChain.abort();
    free.abort();
  };
  auto stopAll = [&] {
    stopReading();
    toWriter.abort();
  };
  int64_t written = 0;

  std::thread reader, writer;
  {
    BlockStopSignals blocked;
    reader = std::thread([&] {
      int64_t read = 0;
      PipelineFrame* frame = nullptr;
      try {
        while (!stopBeforeRead(options, read) && free.pop(frame)) {
          if (!stages.read(*frame)) {
            frame->audio.clear();
            free.push(frame);
            break;
          }
          frame->index = read++;
          frame->picture = true;
          if (!toChain.push(frame)) break;
        }
        if (stages.readRest && free.pop(frame)) {
          frame->picture = false;
          stages.readRest(frame->audio);
          toChain.push(frame);
        }
      } catch (...) {
        error.keep(std::current_exception());
      }
      toChain.close();
    });
    writer = std::thread([&] {
      PipelineFrame* frame = nullptr;
      while (toWriter.pop(frame)) {
        try {
          if (!writeFrame(stages, *frame, written)) {
            stopAll();
            break;
          }
        } catch (...) {
          error.keep(std::current_exception());
          stopAll();
          break;
        }
        free.push(frame);  // fails only once reading has stopped
      }
    });
  }

  PipelineFrame* frame = nullptr;
  while (toChain.pop(frame)) {
    if (frame->picture) {
      bool keep = false;
      try {
        keep = !isInterrupted(options) && stages.process(*frame);
      } catch (...) {
        error.keep(std::current_exception());
      }
      if (!keep) {
        stopReading();
        break;
      }
    }
    if (!toWriter.push(frame)) {
      stopReading();
      break;
    }
  }
  toWriter.close();
  reader.join();
  writer.join();
  error.rethrow();
  return written;
}

}  // namespace

int64_t runPipeline(const PipelineStages& stages, const PipelineOptions& options) {
  return options.threaded ? runThreaded(stages, options) : runSerial(stages, options);
}

}  // namespace vexfx::host

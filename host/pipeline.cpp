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
// abort() wakes everyone at once and makes every later push and pop fail, for a stage that failed.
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
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
};

bool stopBeforeRead(const PipelineOptions& options, int64_t read) {
  if (options.interrupted != nullptr && options.interrupted->load(std::memory_order_relaxed)) return true;
  return options.frameLimit && read >= *options.frameLimit;
}

int64_t runSerial(const PipelineStages& stages, const PipelineOptions& options) {
  PipelineFrame frame;
  int64_t count = 0;
  while (!stopBeforeRead(options, count)) {
    if (!stages.read(frame)) break;
    frame.index = count;
    if (!stages.process(frame)) break;
    if (stages.write) stages.write(frame);
    ++count;
    if (stages.written) stages.written(count);
  }
  return count;
}

// The signals the program ends a render on go to the calling thread alone, which reads: the kernel gives a
// process-wide signal to its main thread when that thread takes it, and a read blocked there returns EINTR
// and looks at the interrupt flag. The worker threads (and the encoder's threads, started from the writer)
// never take them.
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
    free.push(pool.back().get());
  }
  FirstError error;
  // Stops the stages before the one that stopped; the writer still takes what the chain finished.
  auto stopReading = [&] {
    toChain.abort();
    free.abort();
  };
  auto stopAll = [&] {
    stopReading();
    toWriter.abort();
  };
  std::atomic<int64_t> written{0};

  std::thread chain, writer;
  {
    BlockStopSignals blocked;
    chain = std::thread([&] {
      PipelineFrame* frame = nullptr;
      while (toChain.pop(frame)) {
        bool keep = false;
        try {
          keep = stages.process(*frame);
        } catch (...) {
          error.keep(std::current_exception());
        }
        if (!keep) {
          stopReading();
          break;
        }
        if (!toWriter.push(frame)) break;
      }
      toWriter.close();
    });
    writer = std::thread([&] {
      PipelineFrame* frame = nullptr;
      while (toWriter.pop(frame)) {
        try {
          if (stages.write) stages.write(*frame);
          const int64_t count = written.fetch_add(1) + 1;
          if (stages.written) stages.written(count);
        } catch (...) {
          error.keep(std::current_exception());
          stopAll();
          break;
        }
        free.push(frame);  // fails only once reading has stopped
      }
    });
  }

  int64_t read = 0;
  PipelineFrame* frame = nullptr;
  while (!stopBeforeRead(options, read) && free.pop(frame)) {
    bool got = false;
    try {
      got = stages.read(*frame);
    } catch (...) {
      error.keep(std::current_exception());
    }
    if (!got) break;
    frame->index = read++;
    if (!toChain.push(frame)) break;
  }
  toChain.close();
  chain.join();
  writer.join();
  error.rethrow();
  return written.load();
}

}  // namespace

int64_t runPipeline(const PipelineStages& stages, const PipelineOptions& options) {
  return options.threaded ? runThreaded(stages, options) : runSerial(stages, options);
}

}  // namespace vexfx::host

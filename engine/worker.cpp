/*
 * Hands one task at a time to a single thread: run publishes a pointer under the mutex, loop
 * executes it unlocked and reports back through done_.
 */
#include "engine/worker.h"

#include <utility>

namespace vexfx::engine {

// thread_ is declared last, so the mutex and flags exist before loop uses them.
Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Worker::run(const std::function<void()>& task) {
  // A nested call would otherwise wait for itself forever.
  if (onWorkerThread()) {
    task();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &task;
  done_ = false;
  failure_ = nullptr;
  wake_.notify_all();
  wake_.wait(lock, [this] { return done_; });
  task_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Worker::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Without !done_ a finished task would run again before run clears task_.
    wake_.wait(lock, [this] { return quit_ || (task_ != nullptr && !done_); });
    if (task_ == nullptr || done_) return;  // quit with nothing in hand
    const std::function<void()>* task = task_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*task)();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    done_ = true;
    wake_.notify_all();
  }
}

}  // namespace vexfx::engine

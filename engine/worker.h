// A thread of an instance's own that runs every call into its modules, handed over and waited for: the
// calling thread's GL state (its current context, draw and read framebuffers) is never touched, and the
// GL contexts the modules make always live on one thread, whoever calls the instance.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vexfx::engine {

class Worker {
 public:
  Worker();
  ~Worker();  // ends the thread after the task in hand
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `task` on the worker thread and waits for it; an exception it throws is thrown here. One task at
  // a time: callers serialise (the instance's frame lock).
  void run(const std::function<void()>& task);
  bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* task_ = nullptr;
  std::exception_ptr failure_;
  bool done_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace vexfx::engine

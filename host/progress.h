// The progress line of a render on a terminal: frames done, the total when known, frames per second and
// the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vexfx::host {

class Progress {
 public:
  // Draws on stderr only when it is a terminal and `enabled`.
  Progress(bool enabled, std::optional<int64_t> total);
  ~Progress();  // ends a line left open, so that an error message starts on a line of its own
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(int64_t done);  // redraws at most ten times a second
  void finish(int64_t done);  // the last state, then a new line

 private:
  void draw(int64_t done);
  bool enabled_;
  std::optional<int64_t> total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
  bool lineOpen_ = false;
};

}  // namespace vexfx::host

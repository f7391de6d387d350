/*
 * Keeps one status line on stderr and rewrites it in place while work advances. The constructor
 * fixes the start time and whether anything is drawn; update and finish both go through draw,
 * which averages the speed since that start. The flag draw sets for an open line is cleared by
 * finish and checked by the destructor.
 */
#include "host/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vexfx::host {

namespace {

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60".
std::string clockText(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(bool enabled, std::optional<int64_t> total)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1), total_(total), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (lineOpen_) std::fputc('\n', stderr);
}

void Progress::update(int64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call has no earlier draw to wait for, so drawn_ lets it through.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  draw(done);
}

void Progress::finish(int64_t done) {
  if (!enabled_) return;
  // Skips the interval test in update, so the final count shows even right after another draw.
  draw(done);
  std::fputc('\n', stderr);
  lineOpen_ = false;
}

void Progress::draw(int64_t done) {
  drawn_ = true;
  lineOpen_ = true;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double fps = seconds > 0 ? done / seconds : 0.0;
  std::string line;
  char text[160];
  if (total_ && *total_ > 0) {
    // With 300 of 1200 frames after 10 s, this gives 0.25, 6 of 24 cells filled, 30 fps and "0:30"
    // left.
    const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(*total_));
    constexpr int kBarCells = 24;
    const int filled = static_cast<int>(fraction * kBarCells);
    const std::string bar = std::string(filled, '#') + std::string(kBarCells - filled, '.');
    const std::string left = fps > 0 ? clockText(static_cast<double>(*total_ - done) / fps) : "?";
    std::snprintf(text, sizeof text, "\rframe %lld/%lld [%s] %3d%%  %.1f fps  %s left ", static_cast<long long>(done),
                  static_cast<long long>(*total_), bar.c_str(), static_cast<int>(fraction * 100), fps, left.c_str());
  } else {
    std::snprintf(text, sizeof text, "\rframe %lld  %.1f fps  %s elapsed ", static_cast<long long>(done), fps,
                  clockText(seconds).c_str());
  }
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace vexfx::host

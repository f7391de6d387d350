// The raw-frame reader on files of any length and content: every whole frame comes back exactly, a
// partial frame at the end is a problem named once, and nothing is read past the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/frame_io.h"

using namespace vexfx::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfx::fuzz::Input input(data, size);
  // A frame is 153600 bytes, far more than a fuzzer's inputs: the input says how many whole frames and
  // how many bytes after them, and its remaining bytes are repeated to fill them.
  const size_t frames = input.pick(4);
  const size_t tail = input.take<uint16_t>() % kFrameBytes;
  std::string pattern = input.rest();
  if (pattern.empty()) pattern = "\x5a";
  const size_t total = frames * kFrameBytes + tail;
  std::vector<char> file(total);
  for (size_t i = 0; i < total; ++i) file[i] = pattern[i % pattern.size()];

  const int fd = memfd_create("raw", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (size_t done = 0; done < total;) {
    const ssize_t n = write(fd, file.data() + done, total - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  {
    SourceOptions options;
    options.rate = Rational{30, 1};
    auto source = openRawSource("/proc/self/fd/" + std::to_string(fd), options);
    if (source->frameCount() != static_cast<int64_t>(frames)) std::abort();
    std::vector<uint16_t> pixels(kFramePixels);
    FrameTime time;
    size_t read = 0;
    while (source->read(pixels.data(), time)) {
      if (std::memcmp(pixels.data(), file.data() + read * kFrameBytes, kFrameBytes) != 0) std::abort();
      if (time.pts != static_cast<int64_t>(read)) std::abort();
      ++read;
    }
    if (read != frames) std::abort();
    if (source->problem().empty() != (tail == 0)) std::abort();
  }
  close(fd);
  return 0;
}

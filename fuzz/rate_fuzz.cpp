// The --fps and --frames parsers and the frame clock: whatever is accepted is a reduced rate in range,
// and the clock of any frame of it neither overflows nor runs backwards.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/error.h"
#include "host/rate.h"

using namespace vexfx::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfx::fuzz::Input input(data, size);
  const int64_t index = input.take<int64_t>();
  const std::string text = input.rest();
  try {
    const int64_t count = parseFrameCount(text);
    if (count < 0) std::abort();
  } catch (const HostError&) {
  }
  Rational rate;
  try {
    rate = parseRate(text);
  } catch (const HostError& error) {
    // The message names the text (as far as a C string can hold it).
    if (std::string(error.what()).find(text.substr(0, text.find('\0'))) == std::string::npos) std::abort();
    return 0;
  }
  if (rate.num <= 0 || rate.den <= 0 || rate.num > kMaxRateTerm || rate.den > kMaxRateTerm) std::abort();
  if (std::gcd(rate.num, rate.den) != 1) std::abort();
  if (rate.num > kMaxRateFramesPerSecond * rate.den || rate.num * kMinRateSeconds < rate.den) std::abort();
  // Frame i + 1 starts no earlier than frame i, modulo the 32-bit wrap of the clock: the step is at most
  // one frame's length, 1000 s at the slowest rate.
  const int64_t i = index < 0 ? -(index + 1) : index;
  if (i < INT64_MAX) {
    const uint32_t step = frameClockMs(i + 1, rate) - frameClockMs(i, rate);
    if (step > 1000u * 1000u) std::abort();
  }
  return 0;
}

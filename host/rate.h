// Numbers the user types: frame rates as checked rationals, frame counts, and the frame clock computed
// from them without overflow.
#pragma once

#include <cstdint>
#include <string>

namespace vexfx::host {

struct Rational {
  int64_t num = 0;
  int64_t den = 1;
};

// The rates --fps accepts: 1/1000 to 1000 frames a second, and after reducing, a numerator and a
// denominator that fit the 32-bit fields containers keep them in.
inline constexpr int64_t kMinRateFramesPer = 1;   // 1 frame ...
inline constexpr int64_t kMinRateSeconds = 1000;  // ... per 1000 seconds
inline constexpr int64_t kMaxRateFramesPerSecond = 1000;
inline constexpr int64_t kMaxRateTerm = 2147483647;

// "30", "29.97" (up to 6 decimals) or "30000/1001", reduced. Throws HostError unless it is a rate in the
// range above; the message names the text and says what is wrong, for the caller to put after the
// option's name ("--fps: '0' is ...").
Rational parseRate(const std::string& text);

// A whole number of frames, 0 to 2^63 - 1. Throws HostError as parseRate does.
int64_t parseFrameCount(const std::string& text);

// floor(index * 1000 * den / num): when frame `index` of a constant `rate` starts, in milliseconds,
// wrapped to 32 bits as timeGetTime wraps. Exact for every index >= 0 and every rate parseRate gives;
// a negative index counts as 0.
uint32_t frameClockMs(int64_t index, Rational rate);

// a + b, held at the ends of the 64-bit range instead of overflowing (timestamps read from files).
int64_t saturatingAdd(int64_t a, int64_t b);

}  // namespace vexfx::host

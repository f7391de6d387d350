// The values of the command line's newer options: sizes, times, dates, bit rates and filter names. Each
// throws HostError with a message that names the text and says what is wrong, for the caller to put
// after the option's name.
#pragma once

#include <cstdint>
#include <string>

#include "host/frame_io.h"
#include "host/render.h"

namespace vexfx::host {

// The largest picture side accepted, the engine's own limit.
inline constexpr int32_t kMaxSide = VEXFX_MAX_SIDE;

// "WxH" (1 to 16384 each) or "input".
OutputSize parseSize(const std::string& text);

// Seconds for -ss and -t: "12", "12.5", "1:02.5" or "1:02:03.25"; not negative.
double parseSeconds(const std::string& text);

// A calendar time for --clock-start, as seconds since 1970: "2024-05-01 12:30:00" (or with a T, or
// without seconds, or a date alone for midnight) in the local time zone, the same ending in Z for UTC,
// or "@1714566600".
int64_t parseClockStart(const std::string& text);

// Bits per second for --bitrate: "2000000", "2M", "800k" (k = 1000).
int64_t parseBitrate(const std::string& text);

// nearest, bilinear, bicubic or lanczos.
ScaleFilter parseScaleFilter(const std::string& text);

// The closest of `candidates` to `word` when it is near enough to be a misspelling, else "".
std::string closestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace vexfx::host

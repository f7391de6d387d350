// What the FFmpeg input and output share: one-line messages made of FFmpeg's own words, its log kept
// quiet unless --verbose, and conversions between our numbers and its.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <string>

#include "host/frame_io.h"

namespace vexfx::host {

// FFmpeg and the libraries below it (x265, libvpx) keep their lines to themselves, except the last error,
// which ends our one-line message; with `verbose` they print as they would. Registers the devices.
void setUpLibraries(bool verbose);
bool librariesVerbose();

// "Invalid argument (the last error FFmpeg logged)", one line.
std::string avError(int code);
// The last error FFmpeg logged since the last call, cleared.
std::string takeLastLog();

AVPixelFormat frameFormat(VexPixelLayout layout);
AVRational toAv(Rational r);
Rational fromAv(AVRational r);
// The libswscale flags of a filter.
int swsFlags(ScaleFilter filter);

}  // namespace vexfx::host

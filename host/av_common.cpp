#include "host/av_common.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdarg>
#include <mutex>

namespace vexfx::host {

namespace {

std::mutex lastLogMutex;
std::string lastLogLine;
bool verboseLibraries = false;

// FFmpeg's own explanation of the latest failure ("moov atom not found"), kept to finish our one-line
// message instead of being printed on a line of its own.
void keepLastError(void* context, int level, const char* format, va_list arguments) {
  if (verboseLibraries) {
    va_list copy;
    va_copy(copy, arguments);
    av_log_default_callback(context, level, format, copy);
    va_end(copy);
  }
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  std::string text = line;
  // The line starts with "[demuxer @ 0x...] "; only the words after it are for the user.
  if (const size_t bracket = text.find("] "); text.rfind("[", 0) == 0 && bracket != std::string::npos) {
    text.erase(0, bracket + 2);
  }
  // Some messages run over several lines ("... is not valid for the H.263 codec.\nValid sizes are ...").
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(lastLogMutex);
  lastLogLine = text;
}

}  // namespace

void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }

void setUpLibraries(bool verbose) {
  static std::once_flag once;
  std::call_once(once, [verbose] {
    verboseLibraries = verbose;
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
    av_log_set_callback(&keepLastError);
    avdevice_register_all();
  });
}

bool librariesVerbose() { return verboseLibraries; }

std::string takeLastLog() {
  std::lock_guard<std::mutex> lock(lastLogMutex);
  std::string text;
  text.swap(lastLogLine);
  return text;
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  const std::string detail = takeLastLog();
  return detail.empty() ? std::string(text) : std::string(text) + " (" + detail + ")";
}

AVPixelFormat frameFormat(VexPixelLayout layout) {
  return layout == VEX_RGB555 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_RGB565LE;
}

AVRational toAv(Rational r) { return AVRational{static_cast<int>(r.num), static_cast<int>(r.den)}; }
Rational fromAv(AVRational r) { return Rational{r.num, r.den}; }

int swsFlags(ScaleFilter filter) {
  switch (filter) {
    case ScaleFilter::Nearest:
      return SWS_POINT;
    case ScaleFilter::Bilinear:
      return SWS_BILINEAR;
    case ScaleFilter::Bicubic:
      return SWS_BICUBIC;
    case ScaleFilter::Lanczos:
      return SWS_LANCZOS;
    case ScaleFilter::Area:
      return SWS_AREA;
  }
  return SWS_BICUBIC;
}

}  // namespace vexfx::host

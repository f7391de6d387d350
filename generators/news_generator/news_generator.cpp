// News Generator: the lines of "vi_rodo.txt" shown one after another, centred at the top of a black
// frame, a new one every 1 to 7 seconds; after the last line the file is read again from its start.
#include <cstring>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/module_state.h"
#include "generators/news_generator/news_reader.h"
#include "vexplatform/gdi.h"
#include "vexplatform/timer.h"

namespace vexfx {

namespace {

// "ＭＳ Ｐゴシック" in CP932.
constexpr const char* kFace = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
// A relative name: looked for in the process's current directory at every opening.
constexpr const char* kNewsFileName = "vi_rodo.txt";

constexpr int32_t kMinInterval = 1;
constexpr int32_t kMaxInterval = 7;
constexpr int32_t kStartInterval = 4;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr int kCentreX = 160;
constexpr int kTopY = 4;

class NewsGenerator {
 public:
  NewsGenerator() {
    font = CreateFontA(14, 0, 0, 0, FW_HEAVY, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, VARIABLE_PITCH, kFace);
  }
  virtual ~NewsGenerator() {
    if (font != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  }
  NewsGenerator(const NewsGenerator&) = delete;
  NewsGenerator& operator=(const NewsGenerator&) = delete;

  void Draw(HDC dc, NewsReader* reader);

  int32_t interval = kStartInterval;  // seconds
  uint32_t lastTick = 0;              // timeGetTime when the timer last started; 0: not started
  HFONT font = nullptr;
  char text[NewsReader::kEntryBytes] = {};
};

ModuleState<NewsGenerator> generator;  // with its font, from CeateDll to ReleaseDll
ModuleState<NewsReader> newsReader;    // the open file, from StreamOutPlay to StreamOutStop
// Chosen with the keys; lives for the whole load.
int32_t selectedInterval = kStartInterval;

void NewsGenerator::Draw(HDC dc, NewsReader* reader) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kWhite);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  SetTextAlign(dc, TA_CENTER);

  // Without an open reader (before playback or after it stopped) the timer does not run and the last
  // entry stays.
  if (reader != nullptr) {
    int32_t elapsedMs = 0;
    if (lastTick != 0) {
      elapsedMs = static_cast<int32_t>(timeGetTime() - lastTick);
    } else {
      lastTick = timeGetTime();
    }
    if (interval * 1000 < elapsedMs) {
      reader->ReadEntry(text);
      if (reader->eof()) {
        reader->Close();
        reader->Reopen(kNewsFileName);
      }
      lastTick = timeGetTime();
    }
  }
  TextOutA(dc, kCentreX, kTopY, text, static_cast<int>(strnlen(text, sizeof text)));
}

void closeReader() { newsReader.reset(); }

int32_t ceateDll() {
  readHostBinding();
  settleSurfaceDirectDraw();  // this module makes no surface of its own
  // A second CeateDll without ReleaseDll starts with a new generator.
  if (generator.make() == nullptr) return 0;
  generator->interval = kStartInterval;
  return 1;
}

void releaseDll() {
  closeReader();  // a host that releases without stopping does not leave the file open
  generator.reset();
}

int32_t generateOut(IDirectDrawSurface* frame) {
  if (!generator || frame == nullptr) return 0;
  fillBlack(frame);
  HDC dc = nullptr;
  if (frame->GetDC(&dc) != DD_OK) return 0;
  generator->Draw(dc, newsReader.get());
  frame->ReleaseDC(dc);
  return 1;
}

void arrowKey(ArrowKey key) {
  // Up shortens the interval: lines change faster.
  if (key == ArrowKey::Up && selectedInterval > kMinInterval) --selectedInterval;
  if (key == ArrowKey::Down && selectedInterval < kMaxInterval) ++selectedInterval;
}

void anyKey(uint8_t /*code*/) {
  if (generator) generator->interval = selectedInterval;
}

void streamOutPlay() {
  if (!generator) return;
  generator->lastTick = 0;
  if (newsReader.make(kNewsFileName) != nullptr) {
    newsReader->ReadEntry(generator->text);
  } else {
    generator->text[0] = '\0';
  }
}

void streamOutStop() { closeReader(); }

}  // namespace

const ModuleDescriptor moduleDescriptor{.displayName = "News Generator",
                                        .type = PluginType::Generator,
                                        .capabilitySurfaceSize = 3,
                                        .checkDll = CheckDllVariant::AlwaysOne,
                                        .streamOutPlayResult = 1,
                                        .ceateDll = ceateDll,
                                        .releaseDll = releaseDll,
                                        .frameOut = generateOut,
                                        .arrowKey = arrowKey,
                                        .streamOutPlay = streamOutPlay,
                                        .streamOutStop = streamOutStop,
                                        .anyKey = anyKey};

}  // namespace vexfx

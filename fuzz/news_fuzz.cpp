// The News Generator reading a vi_rodo.txt of any content: each input is the file for one playback of
// the module (StreamOutPlay, frames far enough apart that every frame takes the next entry, and the
// reopening at the end of the file, StreamOutStop), with the arrow keys pressed as the input says.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace {

vexfx::test::TestHost* made = nullptr;
std::string folder;

// At the end of a run: the module released and unloaded, its copy, the registry and the folder removed.
void cleanUp() {
  if (made != nullptr) {
    made->module.ReleaseDll();
    delete made;
    made = nullptr;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

vexfx::test::TestHost& host() {
  if (made == nullptr) {
    // The module reads the file from the current directory: a folder of the fuzzer's own.
    char pattern[] = "/tmp/vexfx-news-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    folder = pattern;
    made = new vexfx::test::TestHost("news_generator");
    if (made->module.CeateDll() != 1) std::abort();
    std::atexit(cleanUp);
  }
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfx::test::TestHost& testHost = host();
  vexfx::fuzz::Input input(data, size);
  const uint8_t keys = input.take<uint8_t>();
  const std::string text = input.rest();
  {
    std::ofstream file("vi_rodo.txt", std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  testHost.module.StreamOutPlay();
  // One entry a frame: past the longest interval (7 s) each time. Every entry is at most 63 bytes, so
  // this many frames reach the end of the file and start it again.
  const size_t frames = std::min<size_t>(text.size() / 8 + 3, 80);
  for (size_t i = 0; i < frames; ++i) {
    if (keys & (1u << (i % 8))) testHost.module.OnKeyTrigered(i % 3 == 0 ? 208 : 200);
    testHost.clock.advance(7001);
    if (testHost.runFrame() != 1) std::abort();
  }
  testHost.module.StreamOutStop();
  return 0;
}

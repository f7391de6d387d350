/*
 * Gives module tests a private world to run in: a temporary registry folder, a clock moved by
 * hand, and a DirectDraw object with a frame surface. TestHost's members are built in the order
 * registry, clock, module, so the folder and the clock are in place before the module is loaded.
 * The constructor then makes the surfaces and publishes their handles, where the options ask for
 * it, for the module to find. A test calls createAndPlay, then writes, runs and reads frames that
 * all share the one frame surface.
 */
#include "tests/support/test_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "engine/binding.h"
#include "vexplatform/objects.h"
#include "vexplatform/registry.h"
#include "vexplatform/testing.h"
#include "vexplatform/timer.h"

namespace fs = std::filesystem;

namespace vexfx::test {

// An environment variable that is set but empty counts as unset, so the built-in default applies.
std::string moduleDirectory() {
  if (const char* dir = std::getenv("VEXFX_TEST_MODULE_DIR"); dir != nullptr && *dir) return dir;
  return VEXFX_TEST_MODULE_DIR_DEFAULT;
}

std::string modulePath(const std::string& name) { return moduleDirectory() + "/" + name + ".so"; }

// ---- TempRegistry -------------------------------------------------------------------------------

namespace {

// Turns a key path into the folder that stands for it, one level for each backslash: Software\A
// becomes root/HKEY_CURRENT_USER/Software/A.
fs::path keyDirectory(const std::string& root, const std::string& keyPath) {
  fs::path dir = fs::path(root) / "HKEY_CURRENT_USER";
  size_t start = 0;
  while (start <= keyPath.size()) {
    size_t end = keyPath.find('\\', start);
    if (end == std::string::npos) end = keyPath.size();
    dir /= keyPath.substr(start, end - start);
    start = end + 1;
  }
  return dir;
}

// Opens the key, creating it if absent. The caller owns the handle and must close it.
HKEY openKey(const std::string& keyPath) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, &disposition) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open registry key " + keyPath);
  }
  return key;
}

}  // namespace

TempRegistry::TempRegistry() {
  char pattern[] = "/tmp/vexfx-registry-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // The old value is copied into a string because the setenv below may invalidate the pointer
  // getenv returned.
  if (const char* previous = std::getenv("VEXFX_REGISTRY")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  setenv("VEXFX_REGISTRY", root_.c_str(), 1);
}

TempRegistry::~TempRegistry() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  // The flag tells a variable that was set to an empty string from one that was not set; only the
  // latter is unset again.
  if (hadPrevious_) {
    setenv("VEXFX_REGISTRY", previous_.c_str(), 1);
  } else {
    unsetenv("VEXFX_REGISTRY");
  }
}

// Stores the bytes as REG_BINARY whatever they mean, and setValue32 comes through here too.
void TempRegistry::setValue(const std::string& keyPath, const std::string& name, const void* data, uint32_t size) {
  HKEY key = openKey(keyPath);
  RegSetValueExA(key, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void TempRegistry::createKey(const std::string& keyPath) { RegCloseKey(openKey(keyPath)); }

// Looks at the folder directly, because openKey would create the key it was asked about.
bool TempRegistry::keyExists(const std::string& keyPath) const {
  return fs::is_directory(keyDirectory(root_, keyPath));
}

// Takes the key's subkeys and values with it; a key that is not there is no error.
void TempRegistry::removeKey(const std::string& keyPath) {
  std::error_code ignored;
  fs::remove_all(keyDirectory(root_, keyPath), ignored);
}

// Goes through openKey, so the key exists afterwards even if it did not before.
void TempRegistry::removeValue(const std::string& keyPath, const std::string& name) {
  HKEY key = openKey(keyPath);
  RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
}

// ---- FakeClock ----------------------------------------------------------------------------------

FakeClock::FakeClock(uint32_t startMs) : nowMs_(startMs) { vexSetClockSource(&FakeClock::read, this); }
// The clock source is one global setting, and this clears it instead of putting an earlier one
// back, so clocks must not overlap.
FakeClock::~FakeClock() { vexSetClockSource(nullptr, nullptr); }
DWORD FakeClock::read(void* self) { return static_cast<FakeClock*>(self)->nowMs_; }

// ---- TestHost -----------------------------------------------------------------------------------

TestHost::TestHost(const std::string& moduleName, TestHostOptions options)
    : module(modulePath(moduleName)), options_(options) {
  if (vexCreateDirectDraw(options_.layout, &directDraw_) != DD_OK) throw std::runtime_error("no DirectDraw");
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(options_.frameWidth, options_.frameHeight);
  if (directDraw_->CreateSurface(&desc, &frame_, nullptr) != DD_OK) throw std::runtime_error("no frame surface");
  // publishBinding also publishes screen2 when asked to. The second branch serves tests that want
  // screen2 without the DirectDraw handles.
  if (options_.publishBinding)
    publishBinding();
  else if (options_.publishScreen2)
    engine::publishWindowScreen(options_.windowScreen);
}

TestHost::~TestHost() {
  // Surfaces are released before the DirectDraw object that made them.
  for (IDirectDrawSurface* surface : extraSurfaces_) surface->Release();
  if (frame_ != nullptr) frame_->Release();
  // The module is unloaded after this body; it holds no reference of its own to these objects.
  if (directDraw_ != nullptr) directDraw_->Release();
}

uint32_t TestHost::directDrawHandle() const { return vexHandleOf(directDraw_); }

void TestHost::publishBinding() {
  engine::publishDirectDraw(vexHandleOf(directDraw_), vexHandleOf(frame_));
  if (options_.publishScreen2) engine::publishWindowScreen(options_.windowScreen);
}

uint16_t* TestHost::framePixels() const { return vexSurfacePixels(frame_, nullptr, nullptr); }

std::vector<uint16_t> TestHost::readFrame() const {
  const uint16_t* pixels = framePixels();
  // Copies width times height values in one run, which relies on rows lying next to each other
  // without padding.
  return std::vector<uint16_t>(pixels, pixels + static_cast<size_t>(options_.frameWidth) * options_.frameHeight);
}

void TestHost::writeFrame(const std::vector<uint16_t>& pixels) {
  const size_t count = static_cast<size_t>(options_.frameWidth) * options_.frameHeight;
  // memcpy takes the count from the frame, so a shorter vector would be read past its end.
  if (pixels.size() != count) throw std::runtime_error("writeFrame: wrong pixel count");
  std::memcpy(framePixels(), pixels.data(), count * sizeof(uint16_t));
}

void TestHost::fillFrame(uint16_t value) {
  std::fill_n(framePixels(), static_cast<size_t>(options_.frameWidth) * options_.frameHeight, value);
}

// Playback starts only when creation returned 1. Any other result goes back to the caller with the
// module not started.
int32_t TestHost::createAndPlay() {
  const int32_t created = module.CeateDll();
  if (created == 1) module.StreamOutPlay();
  return created;
}

int32_t TestHost::runFrame() {
  // Type 3 modules generate a picture; every other type gets the frame through EffectOut. Both are
  // handed the same surface.
  return module.call(abi::kGetPluginType) == 3 ? module.GenerateOut(frame_) : module.EffectOut(frame_);
}

std::vector<IDirectDrawSurface*> TestHost::moduleSurfaces() const {
  // The first call passes no buffer and only asks for the number of surfaces; the second fills a
  // vector of that size.
  std::vector<IDirectDrawSurface*> all(static_cast<size_t>(vexListSurfaces(directDraw_, nullptr, 0)));
  vexListSurfaces(directDraw_, all.data(), static_cast<int32_t>(all.size()));
  std::vector<IDirectDrawSurface*> theirs;
  for (IDirectDrawSurface* s : all) {
    // What remains after taking out the frame and the surfaces from makeSurface was made by the
    // module.
    if (s != frame_ && std::find(extraSurfaces_.begin(), extraSurfaces_.end(), s) == extraSurfaces_.end()) {
      theirs.push_back(s);
    }
  }
  return theirs;
}

// The size comes from the surface itself, so this works for surfaces unlike the frame. One without
// pixels gives an empty vector.
std::vector<uint16_t> TestHost::surfacePixels(IDirectDrawSurface* surface) const {
  DWORD w = 0, h = 0;
  const uint16_t* p = vexSurfacePixels(surface, &w, &h);
  return p != nullptr ? std::vector<uint16_t>(p, p + static_cast<size_t>(w) * h) : std::vector<uint16_t>();
}

IDirectDrawSurface* TestHost::makeSurface(DWORD width, DWORD height) {
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(width, height);
  IDirectDrawSurface* surface = nullptr;
  if (directDraw_->CreateSurface(&desc, &surface, nullptr) != DD_OK) throw std::runtime_error("makeSurface failed");
  // The host keeps the reference and releases it in its destructor, so the pointer is valid only
  // while the host lives.
  extraSurfaces_.push_back(surface);
  return surface;
}

// ---- pictures -----------------------------------------------------------------------------------

std::vector<uint16_t> randomPixels(size_t count, uint32_t seed) {
  // The standard fixes mt19937's sequence, so a seed gives the same pixels on every platform. The
  // cast keeps the low 16 bits of each number.
  std::mt19937 random(seed);
  std::vector<uint16_t> pixels(count);
  for (auto& p : pixels) p = static_cast<uint16_t>(random());
  return pixels;
}

}  // namespace vexfx::test

// Under LeakSanitizer: fontconfig loses a few hundred bytes while it parses its configuration, once
// per process, which no caller can free. Defined here, in every test program and fuzzer (test_host.cmake
// makes the linker take it), because LeakSanitizer reads its built-in suppressions from the program
// itself.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

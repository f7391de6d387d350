// A small host for module tests: loads a module through the engine's loader, makes the platform's
// DirectDraw object and a frame surface, publishes the binding in a private registry folder, installs a
// fake clock and drives the entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/module_abi.h"
#include "engine/module_loader.h"
#include "tests/support/picture.h"
#include "vexplatform/ddraw.h"

namespace vexfx::test {

// The build's modules/ folder.
std::string moduleDirectory();
std::string modulePath(const std::string& name);

// A registry folder of this test's own, removed at the end; VEXFX_REGISTRY points at it meanwhile.
class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
  const std::string& root() const { return root_; }

  // Writes a value under HKEY_CURRENT_USER\keyPath, creating the key.
  void setValue(const std::string& keyPath, const std::string& name, const void* data, uint32_t size);
  void setValue32(const std::string& keyPath, const std::string& name, uint32_t value) {
    setValue(keyPath, name, &value, sizeof value);
  }
  void createKey(const std::string& keyPath);
  bool keyExists(const std::string& keyPath) const;
  void removeKey(const std::string& keyPath);
  void removeValue(const std::string& keyPath, const std::string& name);

 private:
  std::string root_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// The clock the modules read through timeGetTime while a FakeClock is alive.
class FakeClock {
 public:
  explicit FakeClock(uint32_t startMs = 1000);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  void set(uint32_t ms) { nowMs_ = ms; }
  void advance(uint32_t ms) { nowMs_ += ms; }
  uint32_t now() const { return nowMs_; }

 private:
  static DWORD read(void* self);
  uint32_t nowMs_;
};

// A loaded module with all seventeen entry points bound. Each LoadedModule loads its own private copy of
// the file, so module-wide state starts from zero in every test.
class LoadedModule : public engine::ModuleLibrary {
 public:
  explicit LoadedModule(const std::string& path) : ModuleLibrary(path, engine::moduleNameOf(path), true) {}

  int32_t CheckDll() const { return call(abi::kCheckDll); }
  int32_t CeateDll() const { return call(abi::kCeateDll); }
  int32_t ReleaseDll() const { return call(abi::kReleaseDll); }
  int32_t StreamOutPlay() const { return call(abi::kStreamOutPlay); }
  int32_t StreamOutStop() const { return call(abi::kStreamOutStop); }
};

struct TestHostOptions {
  VexPixelLayout layout = VEX_RGB565;
  bool publishBinding = true;  // the DD key with all six values
  bool publishScreen2 = true;  // the screen2 key
  uint32_t windowScreen = 1;
  DWORD frameWidth = 320;
  DWORD frameHeight = 240;
};

class TestHost {
 public:
  explicit TestHost(const std::string& moduleName, TestHostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  TempRegistry registry;
  FakeClock clock;
  LoadedModule module;

  IDirectDraw* directDraw() const { return directDraw_; }
  IDirectDrawSurface* frame() const { return frame_; }
  VexPixelLayout layout() const { return options_.layout; }
  uint32_t directDrawHandle() const;
  // Publishes the DD key's six values (the DirectDraw handle in the four DD values, the frame's in the two
  // surface values) and, if the options ask for it, screen2's WindowScreen. The constructor does this
  // unless options.publishBinding is false.
  void publishBinding();

  // The frame's pixels, row by row (320 x 240 unless the options said otherwise).
  std::vector<uint16_t> readFrame() const;
  void writeFrame(const std::vector<uint16_t>& pixels);
  void fillFrame(uint16_t value);
  uint16_t* framePixels() const;

  // The calling order of a host: CeateDll (asserting success is the caller's), StreamOutPlay.
  int32_t createAndPlay();
  // One frame through EffectOut or GenerateOut, whichever the module's type says.
  int32_t runFrame();

  // The surfaces the module made through the host's DirectDraw object (its WorkSurface first).
  std::vector<IDirectDrawSurface*> moduleSurfaces() const;
  std::vector<uint16_t> surfacePixels(IDirectDrawSurface* surface) const;

  // A second surface in the host's format, released with the host.
  IDirectDrawSurface* makeSurface(DWORD width, DWORD height);

 private:
  TestHostOptions options_;
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* frame_ = nullptr;
  std::vector<IDirectDrawSurface*> extraSurfaces_;
};

// Deterministic test pixels.
std::vector<uint16_t> randomPixels(size_t count, uint32_t seed);

}  // namespace vexfx::test

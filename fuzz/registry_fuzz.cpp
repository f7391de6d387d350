// The registry read path as the modules use it, on a store where anything can be where a value should
// be: value files of any length and content, folders, links and FIFOs in their place, keys that are
// files, and handles that were closed. readHostBinding takes a value exactly when it is a 4-byte value
// file, keeps the old content otherwise, and never reads through a link or blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host_binding.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/test_host.h"
#include "vexplatform/registry.h"

namespace fs = std::filesystem;
using vexfx::hostBinding;

namespace {

constexpr const char* kScreen2 = "screen2";

vexfx::test::TempRegistry* made = nullptr;

fs::path outsideFolder();

// At the end of a run the store and the folder outside it go.
void cleanUp() {
  std::error_code ignored;
  fs::remove_all(outsideFolder(), ignored);
  delete made;
  made = nullptr;
}

vexfx::test::TempRegistry& registry() {
  if (made == nullptr) {
    made = new vexfx::test::TempRegistry();
    std::atexit(cleanUp);
  }
  return *made;
}

// Where the links planted in the store point: beside it, outside.
fs::path outsideFolder() { return fs::path(registry().root() + "-outside"); }

fs::path keyFolder(bool screen2) {
  return fs::path(registry().root()) / "HKEY_CURRENT_USER" / "Software" / "ORVELLO" / "vexaline" /
         (screen2 ? kScreen2 : "DD");
}

const char* valueName(int index) {
  return index < 6 ? vexfx::kDirectDrawValueNames[index] : vexfx::kWindowScreenValueName;
}

uint32_t* variable(int index) {
  uint32_t* variables[7] = {&hostBinding.CommandDD,   &hostBinding.CommandDD2,     &hostBinding.ScreenDD,
                            &hostBinding.ScreenDD2,   &hostBinding.CommandSurface, &hostBinding.PartsSurface,
                            &hostBinding.WindowScreen};
  return variables[index];
}

// What readHostBinding must leave in a variable: the value when its file is 4 bytes of type and
// exactly 4 of data, else what was there.
uint32_t expectedAfter(int index, uint32_t before, bool keyUsable) {
  if (!keyUsable) return before;
  const fs::path file = keyFolder(index == 6) / valueName(index);
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 8) return before;
  std::ifstream in(file, std::ios::binary);
  char bytes[8];
  if (!in.read(bytes, 8)) std::abort();
  uint32_t value = 0;
  std::memcpy(&value, bytes + 4, 4);
  return value;
}

bool isRealFolder(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfx::fuzz::Input input(data, size);
  std::error_code ignored;
  fs::remove_all(fs::path(registry().root()) / "HKEY_CURRENT_USER", ignored);
  const fs::path outside = outsideFolder();
  fs::create_directories(outside, ignored);
  { std::ofstream(outside / "value", std::ios::binary) << std::string("\x04\0\0\0\x11\x22\x33\x44", 8); }
  std::vector<HKEY> closed;
  for (int step = 0; step < 12 && !input.empty(); ++step) {
    const int index = static_cast<int>(input.pick(7));
    const bool screen2 = index == 6;
    const fs::path folder = keyFolder(screen2);
    const fs::path file = folder / valueName(index);
    switch (input.pick(8)) {
      case 0: {  // a value file of any length and content
        fs::create_directories(folder, ignored);
        fs::remove_all(file, ignored);  // not written through a FIFO or a link left there
        const std::string bytes = input.bytes(input.pick(16));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        break;
      }
      case 1:  // a folder where the value should be
        fs::remove_all(file, ignored);
        fs::create_directories(file, ignored);
        break;
      case 2:  // a link out of the store, to a well-formed value
        fs::create_directories(folder, ignored);
        fs::remove_all(file, ignored);
        fs::create_symlink(outside / "value", file, ignored);
        break;
      case 3:  // a FIFO, which would block a reader that opened it blindly
        fs::create_directories(folder, ignored);
        fs::remove_all(file, ignored);
        mkfifo(file.c_str(), 0600);
        break;
      case 4:  // the key itself a file, or a link to a folder outside
        fs::remove_all(folder, ignored);
        fs::create_directories(folder.parent_path(), ignored);
        if (input.flag()) {
          std::ofstream(folder) << "not a key";  // a fresh file: remove_all took what was there
        } else {
          fs::create_symlink(outside, folder, ignored);
        }
        break;
      case 5: {  // written through the registry itself, any length
        HKEY key = nullptr;
        DWORD disposition = 0;
        const std::string path = screen2 ? vexfx::kScreen2KeyPath : vexfx::kDirectDrawKeyPath;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition) == ERROR_SUCCESS) {
          const std::string bytes = input.bytes(input.pick(16));
          RegSetValueExA(key, valueName(index), 0, input.take<uint32_t>(), reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
          RegCloseKey(key);
          closed.push_back(key);
        }
        break;
      }
      case 6:  // a value read into a buffer of any size
      {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, vexfx::kDirectDrawKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition) == ERROR_SUCCESS) {
          closed.push_back(key);
          std::vector<BYTE> buffer(input.pick(24), 0xEE);
          DWORD bufferSize = static_cast<DWORD>(buffer.size());
          DWORD type = 0;
          const LONG result = RegQueryValueExA(key, valueName(index % 6), nullptr, &type,
                                               buffer.empty() ? nullptr : buffer.data(), &bufferSize);
          if (result == ERROR_SUCCESS && bufferSize > buffer.size() && !buffer.empty()) std::abort();
          RegCloseKey(key);
        }
        break;
      }
      case 7:  // a closed handle used again: refused, whatever was opened since
        for (HKEY stale : closed) {
          uint32_t value = 0;
          DWORD valueSize = 4;
          if (RegQueryValueExA(stale, valueName(0), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &valueSize) !=
              ERROR_INVALID_HANDLE) {
            std::abort();
          }
          if (RegCloseKey(stale) != ERROR_INVALID_HANDLE) std::abort();
        }
        break;
    }
  }

  // The binding as the modules read it, from values set to known content first.
  for (int i = 0; i < 7; ++i) *variable(i) = 0xA5A50000u + static_cast<uint32_t>(i);
  const bool ddUsable = isRealFolder(keyFolder(false));
  const bool screen2Usable = isRealFolder(keyFolder(true));
  uint32_t expected[7];
  for (int i = 0; i < 7; ++i) expected[i] = expectedAfter(i, *variable(i), i == 6 ? screen2Usable : ddUsable);
  const int32_t result = vexfx::readHostBinding(vexfx::BindingVariant::WithWindowScreen);
  for (int i = 0; i < 7; ++i) {
    if (i == 6 && !ddUsable) break;  // screen2 is not read when the DD key was not there
    if (*variable(i) != expected[i]) std::abort();
  }
  if (result != 0 && !(ddUsable && screen2Usable)) std::abort();
  return 0;
}

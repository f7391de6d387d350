// The --keys script parser: any text is a list of keys or one HostError, and a list is in frame order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/error.h"
#include "host/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  try {
    const auto keys = vexfx::host::parseKeys(script);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].frame < 0) std::abort();
      if (i > 0 && keys[i - 1].frame > keys[i].frame) std::abort();
    }
  } catch (const vexfx::host::HostError& error) {
    if (std::string(error.what()).find("--keys") == std::string::npos) std::abort();
  }
  return 0;
}

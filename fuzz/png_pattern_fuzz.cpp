// The PNG output pattern: any pattern is one file name per frame or one HostError; the name holds the
// frame number where the one conversion was, and nothing of printf's other conversions gets through.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/error.h"
#include "host/png_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfx::fuzz::Input input(data, size);
  const int64_t index = input.take<int64_t>() & INT64_MAX;
  const std::string pattern = input.rest();
  std::string name;
  try {
    name = vexfx::host::formatFramePath(pattern, index);
  } catch (const vexfx::host::HostError& error) {
    if (std::string(error.what()).find("output pattern") == std::string::npos) std::abort();
    return 0;
  }
  // Each "%%" becomes one '%' and the conversion at most 20 padding characters plus 19 digits.
  if (name.size() > pattern.size() + 20 + 19) std::abort();
  if (pattern.find('%') == std::string::npos && name != pattern) std::abort();
  return 0;
}

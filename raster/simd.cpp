#include "raster/simd.h"

#include <cstdlib>
#include <cstring>

namespace vexfx {

bool simdDisabled() {
  static const bool disabled = [] {
    const char* value = std::getenv("VEXFX_NO_SIMD");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return disabled;
}

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !simdDisabled();
#else
  return false;
#endif
}

}  // namespace vexfx

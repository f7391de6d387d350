// The engine's one kind of failure: a status for the C API and one line naming the module or value at
// fault.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vexfx/vexfx.h"

namespace vexfx::engine {

class EngineError : public std::runtime_error {
 public:
  EngineError(vexfx_status status, const std::string& message) : std::runtime_error(message), status_(status) {}
  vexfx_status status() const { return status_; }

 private:
  vexfx_status status_;
};

// The number a caller put in an enum field or argument. A C caller may pass any int where the header says
// vexfx_fit or vexfx_pixel_format, and in C++ an enum object holding a value outside its enumerators'
// range may not even be read: it is read here as the int it is.
template <class Enum>
int32_t enumValue(const Enum& value) {
  static_assert(sizeof(Enum) == sizeof(int32_t));
  int32_t number = 0;
  std::memcpy(&number, &value, sizeof number);
  return number;
}

}  // namespace vexfx::engine

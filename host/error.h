// The host's one kind of failure: a message for the user, one line, naming the file or value at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace vexfx::host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vexfx::host

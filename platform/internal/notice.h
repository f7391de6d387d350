// Hands a notice to the host's handler, if one is installed (vexplatform/notice.h).
#pragma once

#include <string>

namespace vex {

void notice(const std::string& message);

}  // namespace vex

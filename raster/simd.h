// Choosing between a kernel's plain reference and its vector forms.
#pragma once

namespace vexfx {

// True when VEXFX_NO_SIMD=1 asks for the plain references (read once per process).
bool simdDisabled();
// What the processor offers (false when simdDisabled()).
bool cpuHasAvx2();

}  // namespace vexfx

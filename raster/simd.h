// Choosing between a kernel's plain reference and its vector forms, by the platform's one switch
// (vexSimdLevel: the processor's level, lowered by VEXFX_SIMD or VEXFX_NO_SIMD).
#pragma once

namespace vexfx {

// True when the level is c: every kernel takes its plain reference.
bool simdDisabled();
// True when the level allows AVX2 (the processor has it and the switch does not lower it).
bool cpuHasAvx2();

}  // namespace vexfx

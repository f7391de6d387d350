// The GL modules' sine table: 1152 single-precision entries, 512 to a full turn, so that a sine at table
// angle a is entry a and its cosine entry a + 128, for every a from 0 to 1024.
#pragma once

#include <cstdint>

namespace vexfx {

constexpr int32_t kSineTableEntries = 1152;  // two and a quarter turns
constexpr int32_t kSineTableTurn = 512;
constexpr int32_t kSineTableQuarter = 128;

// table[i] = sin(2 * 3.14159274 * i / 512), formed in extended precision and rounded once to float.
void FillSineTable(float* table);

}  // namespace vexfx

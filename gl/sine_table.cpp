/*
 * Tabulates sine in extended precision over more than one turn, so cosine lookups a quarter turn
 * ahead need no wrapping.
 */
#include "gl/sine_table.h"

#include <cmath>

namespace vexfx {

void FillSineTable(float* table) {
  constexpr float kPi = 3.14159274f;
  for (int32_t i = 0; i < kSineTableEntries; ++i) {
    const long double angle = 2.0L * static_cast<long double>(kPi) * i / kSineTableTurn;
    table[i] = static_cast<float>(std::sin(angle));
  }
}

}  // namespace vexfx

// A 5 x 7 bitmap font of capitals, digits and a little punctuation, for labels drawn without a font
// library (the test pattern's frame counter, the demo's contact sheet). Lower case draws as capitals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vexfx::host {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// Calls plot(x, y) for every set pixel of `text` drawn at (x, y) with each font pixel `scale` wide.
void drawText(const std::string& text, int x, int y, int scale, const std::function<void(int, int)>& plot);

inline int textWidth(const std::string& text, int scale) {
  return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

}  // namespace vexfx::host

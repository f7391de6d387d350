// Lays one frame of each of several raw frame files side by side in a grid, each labelled with its name,
// and writes the sheet as a PNG: vexfx_contact_sheet OUT.png COLUMNS LABEL=FILE.raw[@FRAME] ...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/frame_io.h"
#include "host/label.h"
#include "host/png_io.h"

using namespace vexfx::host;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT.png COLUMNS LABEL=FILE.raw[@FRAME]...\n", argv[0]);
    return 2;
  }
  try {
    const std::string output = argv[1];
    // Text that is not a number reads as 0 and so gives one column.
    const int columns = std::max(1, std::atoi(argv[2]));
    const int cells = argc - 3;
    // Rounds up so a part-filled last row still gets space: 7 cells in 3 columns give 9 / 3 = 3
    // rows.
    const int rows = (cells + columns - 1) / columns;
    constexpr int kGap = 4, kLabelHeight = 24;
    const int cellW = kFrameWidth + kGap, cellH = kFrameHeight + kLabelHeight + kGap;
    // The extra gap closes the right and bottom edges, as a cell's size includes one gap only.
    const int sheetW = columns * cellW + kGap, sheetH = rows * cellH + kGap;
    std::vector<uint8_t> sheet(static_cast<size_t>(sheetW) * sheetH * 3, 24);
    std::vector<uint16_t> frame(kFramePixels);
    std::vector<uint8_t> rgb(kFramePixels * 3);
    // "Arial" is drawn in Liberation Sans. The label is white on black; its green channel, six bits in
    // RGB565, says how much of each pixel the text covers.
    Label caption(VEX_RGB565, kFrameWidth, kLabelHeight, 18, FW_BOLD, "Arial");
    for (int c = 0; c < cells; ++c) {
      const std::string item = argv[3 + c];
      // The first '=' ends the label, so the path may contain more of them.
      const size_t equals = item.find('=');
      if (equals == std::string::npos) throw HostError("'" + item + "' is not LABEL=FILE.raw");
      const std::string label = item.substr(0, equals);
      std::string file = item.substr(equals + 1);
      long frameIndex = -1;  // the last frame
      if (const size_t at = file.rfind('@'); at != std::string::npos) {
        frameIndex = std::atol(file.c_str() + at + 1);
        file.resize(at);
      }
      // Opening at the end makes tellg return the file's size.
      std::ifstream in(file, std::ios::binary | std::ios::ate);
      if (!in) throw HostError("cannot read " + file);
      // The division drops an incomplete frame at the end.
      const auto count = static_cast<long>(static_cast<size_t>(in.tellg()) / kFrameBytes);
      if (count == 0) throw HostError(file + " holds no whole frame");
      // Frames count from 0; an index past the end falls back to the last frame, like an omitted
      // one.
      if (frameIndex < 0 || frameIndex >= count) frameIndex = count - 1;
      in.seekg(static_cast<std::streamoff>(frameIndex * static_cast<long>(kFrameBytes)));
      in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(kFrameBytes));
      expandToRgb(frame.data(), kFramePixels, VEX_RGB565, rgb.data());
      // With 320 x 240 frames a cell takes 324 x 268, so c = 4 in 3 columns lands at left 328, top
      // 272.
      const int left = kGap + (c % columns) * cellW, top = kGap + (c / columns) * cellH;
      for (int y = 0; y < static_cast<int>(kFrameHeight); ++y) {
        std::copy_n(&rgb[static_cast<size_t>(y) * kFrameWidth * 3], kFrameWidth * 3,
                    &sheet[(static_cast<size_t>(top + y) * sheetW + left) * 3]);
      }
      const uint16_t* text = caption.draw(label, 2, 3);
      for (int y = 0; y < kLabelHeight; ++y) {
        for (int x = 0; x < static_cast<int>(kFrameWidth); ++x) {
          const int cover = (text[y * kFrameWidth + x] >> 5) & 63;
          uint8_t* p = &sheet[(static_cast<size_t>(top + static_cast<int>(kFrameHeight) + y) * sheetW + left + x) * 3];
          // Blends the grey already there towards 240 by the text's coverage: from 24, cover 0
          // keeps 24, 32 gives 133 and 63 gives 240. Reading p[0] alone is enough because the
          // label strip still holds equal channels.
          p[0] = p[1] = p[2] = static_cast<uint8_t>(p[0] + (240 - p[0]) * cover / 63);
        }
      }
    }
    // Writing comes last, so an item that throws leaves no new sheet behind.
    writeRgbPng(output, sheet.data(), static_cast<uint32_t>(sheetW), static_cast<uint32_t>(sheetH));
    return 0;
  } catch (const HostError& error) {
    std::fprintf(stderr, "vexfx_contact_sheet: %s\n", error.what());
    return 1;
  }
}

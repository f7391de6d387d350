#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include "tests/generators/generator_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/test_host.h"

namespace vexfx::test {

namespace {

bool readPng(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  width = image.width;
  height = image.height;
  png_image_free(&image);
  return ok;
}

std::string fixturePath(const std::string& name) { return std::string(VEXFX_FIXTURE_DIR) + "/" + name + ".png"; }

}  // namespace

std::vector<uint16_t> expectedFrame(VexPixelLayout layout, const TextLook& look, const std::string& text) {
  IDirectDraw* dd = nullptr;
  vexCreateDirectDraw(layout, &dd);
  DDSURFACEDESC desc{};
  desc.dwSize = kDDSurfaceDescVersionTag;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = 320;
  desc.dwHeight = 240;
  desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface* surface = nullptr;
  dd->CreateSurface(&desc, &surface, nullptr);
  uint16_t* pixels = vexSurfacePixels(surface, nullptr, nullptr);
  std::fill(pixels, pixels + 320 * 240, 0);
  HFONT font = CreateFontA(look.height, 0, 0, 0, FW_HEAVY, 0, 0, 0, look.charSet, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, look.face);
  HDC dc = nullptr;
  surface->GetDC(&dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.colour);
  SetTextAlign(dc, look.align);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  TextOutA(dc, look.x, look.y, text.data(), static_cast<int>(text.size()));
  surface->ReleaseDC(dc);
  std::vector<uint16_t> frame(pixels, pixels + 320 * 240);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  surface->Release();
  dd->Release();
  return frame;
}

InkBox inkOf(const std::vector<uint16_t>& frame, uint32_t width) {
  InkBox box{1 << 30, 1 << 30, 0, 0, 0};
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == 0) continue;
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
    box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
    ++box.count;
  }
  return box.count > 0 ? box : InkBox{};
}

std::vector<uint8_t> toRgb(const std::vector<uint16_t>& frame, VexPixelLayout layout) {
  std::vector<uint8_t> rgb(frame.size() * 3);
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint16_t p = frame[i];
    uint32_t r, g, b;
    if (layout == VEX_RGB555) {
      r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
      g = (g << 3) | (g >> 2);
    } else {
      r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
      g = (g << 2) | (g >> 4);
    }
    rgb[i * 3 + 0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[i * 3 + 1] = static_cast<uint8_t>(g);
    rgb[i * 3 + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
  }
  return rgb;
}

int unmatchedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  constexpr int kWidth = 320, kHeight = 240, kChannelTolerance = 24;
  if (a.size() != b.size() || a.size() != kWidth * kHeight * 3) return kWidth * kHeight;
  auto near = [&](const std::vector<uint8_t>& from, const std::vector<uint8_t>& in, int x, int y) {
    const uint8_t* p = &from[(y * kWidth + x) * 3];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
        const uint8_t* q = &in[(ny * kWidth + nx) * 3];
        if (std::abs(p[0] - q[0]) <= kChannelTolerance && std::abs(p[1] - q[1]) <= kChannelTolerance &&
            std::abs(p[2] - q[2]) <= kChannelTolerance) {
          return true;
        }
      }
    }
    return false;
  };
  int unmatched = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) unmatched += !near(a, b, x, y) + !near(b, a, x, y);
  }
  return unmatched;
}

::testing::AssertionResult matchesReference(const std::string& name, const std::vector<uint16_t>& frame,
                                            VexPixelLayout layout) {
  const std::string path = fixturePath(name);
  const char* update = std::getenv("VEXFX_UPDATE_FIXTURES");
  if (update != nullptr && std::string(update) == "1") {
    if (!writeFramePng(path, frame, 320, 240, layout)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::vector<uint8_t> reference;
  uint32_t width = 0, height = 0;
  if (!readPng(path, reference, width, height) || width != 320 || height != 240) {
    return ::testing::AssertionFailure() << "cannot read the 320 x 240 reference " << path;
  }
  const std::vector<uint8_t> actual = toRgb(frame, layout);
  const int unmatched = unmatchedPixels(actual, reference);
  int inked = 0;
  for (size_t i = 0; i < reference.size(); i += 3) inked += (reference[i] | reference[i + 1] | reference[i + 2]) != 0;
  const int allowed = std::max(8, inked / 50);
  if (unmatched <= allowed) return ::testing::AssertionSuccess();
  const std::string saved = name + ".actual.png";
  writeFramePng(saved, frame, 320, 240, layout);
  return ::testing::AssertionFailure() << unmatched << " pixels unmatched (at most " << allowed << " allowed) against "
                                       << path << "; the frame is in " << saved;
}

TempWorkDir::TempWorkDir() {
  char pattern[] = "/tmp/vexfx-workdir-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempWorkDir::~TempWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempWorkDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vexfx::test

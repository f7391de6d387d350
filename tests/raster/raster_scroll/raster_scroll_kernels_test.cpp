#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raster/raster_scroll/raster_scroll.h"
#include "raster/raster_scroll/scroll_kernels.h"
#include "raster/screen_blend.h"
#include "tests/support/test_host.h"
#include "vexplatform/simd.h"

using namespace vexfx;

namespace {

struct ShiftForm {
  const char* name;
  WaveShiftsFn fn;
};

std::vector<ShiftForm> shiftForms() {
  std::vector<ShiftForm> forms = {{"sse2", waveShifts_sse2}, {"selected", waveShiftsKernel()}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", waveShifts_avx2});
  return forms;
}

struct RowForm {
  const char* name;
  ScrollRowsFn fn;
};

std::vector<RowForm> rowForms() {
  std::vector<RowForm> forms = {{"sse2", scrollRows_sse2}, {"selected", scrollRowsKernel()}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", scrollRows_avx2});
  return forms;
}

}  // namespace

// Every phase the wave has, with the amplitude it has there, every row of the frame: the vector sines
// give exactly the shifts of the library's sine, near-integer rows included.
TEST(WaveShifts, EqualTheReferenceAtEveryPhase) {
  constexpr int32_t kRows = 240;
  std::vector<int32_t> expected(kRows), actual(kRows);
  for (int32_t phase = 0; phase < 24000; ++phase) {
    const int32_t amplitude = waveAmplitude(phase);
    waveShifts_c(phase, amplitude, 0, kRows, expected.data());
    for (const ShiftForm& form : shiftForms()) {
      std::fill(actual.begin(), actual.end(), 12345);
      form.fn(phase, amplitude, 0, kRows, actual.data());
      ASSERT_EQ(actual, expected) << form.name << " phase " << phase;
    }
  }
}

// Other amplitudes and row ranges that start anywhere and end in every tail of the lanes.
TEST(WaveShifts, EqualTheReferenceForAnyAmplitudeAndRows) {
  for (int32_t phase : {0, 1, 5999, 6000, 12345, 23999}) {
    for (int32_t amplitude = -60; amplitude <= 60; amplitude += 7) {
      for (auto [first, rows] : {std::pair{0, 1}, {3, 2}, {1, 7}, {100, 5}, {0, 1000}}) {
        std::vector<int32_t> expected(static_cast<size_t>(rows) + 2, -7), actual = expected;
        waveShifts_c(phase, amplitude, first, rows, expected.data() + 1);
        for (const ShiftForm& form : shiftForms()) {
          std::fill(actual.begin(), actual.end(), -7);
          form.fn(phase, amplitude, first, rows, actual.data() + 1);
          ASSERT_EQ(actual, expected) << form.name << " phase " << phase << " amplitude " << amplitude << " rows "
                                      << first << "+" << rows;
        }
      }
    }
  }
}

// checkasm-style: a row's frame and work values equal the reference's bit for bit for every shift the wave can give and
// a few it cannot, for rows the fused pass takes and rows it leaves to the reference, in both layouts and without a
// blend; the guards beside both rows are untouched.
TEST(ScrollRow, VectorFormsEqualTheReference) {
  constexpr size_t kGuard = 16;
  constexpr uint16_t kGuardValue = 0xA55A;
  std::vector<int32_t> shifts;
  for (int32_t s = -64; s <= 64; ++s) shifts.push_back(s);
  for (int32_t s : {-300, -200, -65, 65, 200, 300}) shifts.push_back(s);
  const PixelFormat16 formats[] = {kFormat555, kFormat565};
  for (int32_t width : {3, 100, 159, 160, 168, 170, 176, 240, 320, 336, 1024}) {
    for (int32_t shift : shifts) {
      for (int f = 0; f < 3; ++f) {
        const PixelFormat16* format = f < 2 ? &formats[f] : nullptr;
        const size_t blendCount = std::min<size_t>(static_cast<size_t>(width), 320) & ~size_t{3};
        auto frame = test::randomPixels(static_cast<size_t>(width) + 2 * kGuard,
                                        static_cast<uint32_t>(width * 1000 + shift + 500));
        std::fill_n(frame.begin(), kGuard, kGuardValue);
        std::fill_n(frame.end() - kGuard, kGuard, kGuardValue);
        std::vector<uint16_t> work(frame.size(), kGuardValue);
        auto expectedFrame = frame;
        auto expectedWork = work;
        scrollRows_c(expectedFrame.data() + kGuard, 0, expectedWork.data() + kGuard, 0, width, 1, &shift, format,
                     blendCount);
        for (const RowForm& form : rowForms()) {
          auto actualFrame = frame;
          auto actualWork = work;
          form.fn(actualFrame.data() + kGuard, 0, actualWork.data() + kGuard, 0, width, 1, &shift, format, blendCount);
          const std::string where = std::string(form.name) + " width " + std::to_string(width) + " shift " +
                                    std::to_string(shift) + " format " + std::to_string(f);
          ASSERT_EQ(actualWork, expectedWork) << where;
          ASSERT_EQ(actualFrame, expectedFrame) << where;
        }
      }
    }
  }
}

// The module's frame against the references composed by hand, over phases all along the cycle: the row
// loop around the kernels (blocks of shifts, rows, the blend's extent) adds nothing of its own.
TEST(ScrollLines, TheFrameIsTheReferencesFrame) {
  const auto input = test::randomPixels(320 * 240, 77);
  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    const PixelFormat16 format = layout == VEX_RGB555 ? kFormat555 : kFormat565;
    for (int32_t phase = 0; phase < 24000; phase += 97) {
      std::vector<uint16_t> frame = input, work(320 * 240, 0);
      DDSURFACEDESC frameDesc{}, workDesc{};
      frameDesc.lpSurface = frame.data();
      workDesc.lpSurface = work.data();
      frameDesc.dwWidth = workDesc.dwWidth = 320;
      frameDesc.dwHeight = workDesc.dwHeight = 240;
      RasterScroll effect;
      effect.phase = phase;
      effect.ScrollLines(frameDesc, workDesc, &format);
      ASSERT_EQ(effect.phase, phase);

      std::vector<uint16_t> expectedFrame = input, expectedWork(320 * 240, 0);
      std::vector<int32_t> shifts(240);
      waveShifts_c(phase, waveAmplitude(phase), 0, 240, shifts.data());
      for (size_t y = 0; y < 240; ++y) {
        scrollRows_c(expectedFrame.data() + y * 320, 0, expectedWork.data() + y * 320, 0, 320, 1, &shifts[y], &format,
                     320);
      }
      ASSERT_EQ(work, expectedWork) << "phase " << phase << " layout " << layout;
      ASSERT_EQ(frame, expectedFrame) << "phase " << phase << " layout " << layout;
    }
  }
}

TEST(ScrollKernels, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  EXPECT_EQ(waveShiftsKernel(), level >= VEX_SIMD_AVX2   ? waveShifts_avx2
                                : level >= VEX_SIMD_SSE2 ? waveShifts_sse2
                                                         : waveShifts_c);
  EXPECT_EQ(scrollRowsKernel(), level >= VEX_SIMD_AVX2   ? scrollRows_avx2
                                : level >= VEX_SIMD_SSE2 ? scrollRows_sse2
                                                         : scrollRows_c);
}

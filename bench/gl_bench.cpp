// The GL effects per frame on the offscreen renderer, against an empty offscreen frame measured in the
// same run: upload the frame, clear, read the picture back and copy it into the surface, with no mesh.
#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "bench/egl_baseline.h"
#include "bench/module_bench.h"
#include "core/surface_lock.h"
#include "gl/gl_renderer.h"
#include "internal/dib.h"

namespace vexfx::bench {

namespace {

void gl_empty_frame(benchmark::State& state) {
  IDirectDraw* directDraw = nullptr;
  IDirectDrawSurface* frame = nullptr;
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(320, 240);
  if (vexCreateDirectDraw(VEX_RGB565, &directDraw) != DD_OK ||
      directDraw->CreateSurface(&desc, &frame, nullptr) != DD_OK) {
    state.SkipWithError("no surface");
    return;
  }
  {
    GlRenderer renderer(GlRendererSettings{5000.0f, GL_LINEAR, true, false, false});
    if (renderer.CreateContext(320, 240) != 1) {
      state.SkipWithError("no GL context");
    } else {
      renderer.InitState(0, 0);
      renderer.MakeCurrent();
      const uint32_t texture = renderer.CreateTexture();
      GlRenderer::ReleaseCurrent();
      // The frame starts as the test pattern and then carries the last picture read back, as the modules'
      // frames do (module_bench.h): the conversions have no data-dependent branches, and pausing the timer
      // around a refill costs about as much as one of the conversions being measured.
      const auto input = test::gradientFrame(VEX_RGB565);
      std::copy(input.begin(), input.end(), vexSurfacePixels(frame, nullptr, nullptr));
      for (auto _ : state) {
        {
          SurfaceLock locked(frame);
          renderer.MakeCurrent();
          glClear(GL_COLOR_BUFFER_BIT);
          renderer.UploadFrame(texture, static_cast<const uint8_t*>(locked.desc().lpSurface));
          glFlush();
          GlRenderer::ReleaseCurrent();
        }
        HDC dc = nullptr;
        if (frame->GetDC(&dc) == DD_OK) {
          BitBlt(dc, 0, 0, 320, 240, renderer.dc, 0, 0, SRCCOPY);
          frame->ReleaseDC(dc);
        }
        benchmark::ClobberMemory();
      }
      renderer.DeleteContext();
    }
  }
  frame->Release();
  directDraw->Release();
}
BENCHMARK(gl_empty_frame);

// The baseline: the same upload and readback straight on EGL, nothing of ours around them.
void gl_bare_egl_frame(benchmark::State& state) {
  BareEglFrame bare;
  if (!bare.ok()) {
    state.SkipWithError("no GL context");
    return;
  }
  std::vector<uint8_t> rgba(kFramePixels * 4, 0x80), picture(kFramePixels * 4);
  for (auto _ : state) {
    bare.run(rgba.data(), picture.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(gl_bare_egl_frame);
const bool kEmptyFrameTarget = target("gl_empty_frame", 1.3, "gl_bare_egl_frame");

void gl_tunnel_frame(benchmark::State& state) { runModuleFrames(state, "gl_tunnel", VEX_RGB565); }
BENCHMARK(gl_tunnel_frame);
// The modules' frames are dominated by Mesa's software rasteriser filling pixels, which is not ours to
// speed up: they are reported against the empty frame with no target (make bench runs them once on the
// rasteriser's default threads and once with LP_NUM_THREADS=1).
const bool kTunnelComparison = compareWith("gl_tunnel_frame", "gl_empty_frame");

template <UploadRowsFn kernel>
void uploadFrame(benchmark::State& state) {
  const auto input = test::randomPixels(kFramePixels, 3);
  std::vector<uint8_t> rgba(kFramePixels * 4);
  for (auto _ : state) {
    kernel(input.data(), rgba.data(), 320, 240, 0);
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(uploadFrame<uploadRows_c>)->Name("gl_upload_rows_c");
BENCHMARK(uploadFrame<uploadRows_sse2>)->Name("gl_upload_rows_sse2");
BENCHMARK(uploadFrame<uploadRows_avx2>)->Name("gl_upload_rows_avx2");

// The read-back's conversion: GL's R, G, B, A rows, held in the 32-bit DIB, into the 16-bit frame (BitBlt),
// and the same from a DIB's own B, G, R, X rows, one 320 x 240 frame each.
template <vex::gdi::Row32To16Fn kernel>
void dibToFrame(benchmark::State& state) {
  const auto input = test::randomPixels(kFramePixels * 2, 6);
  auto frame = alignedFrame();
  for (auto _ : state) {
    kernel(reinterpret_cast<const uint8_t*>(input.data()), frame.get(), kFramePixels, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(dibToFrame<vex::gdi::rgbaRowTo16_c>)->Name("gl_readback_to_frame_c");
BENCHMARK(dibToFrame<vex::gdi::rgbaRowTo16_sse2>)->Name("gl_readback_to_frame_sse2");
BENCHMARK(dibToFrame<vex::gdi::rgbaRowTo16_avx2>)->Name("gl_readback_to_frame_avx2");
BENCHMARK(dibToFrame<vex::gdi::row32To16_c>)->Name("gl_dib_to_frame_c");
BENCHMARK(dibToFrame<vex::gdi::row32To16_sse2>)->Name("gl_dib_to_frame_sse2");
BENCHMARK(dibToFrame<vex::gdi::row32To16_avx2>)->Name("gl_dib_to_frame_avx2");

}  // namespace

}  // namespace vexfx::bench

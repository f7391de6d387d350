// The GL effects per frame on the offscreen renderer, against an empty offscreen frame measured in the
// same run: upload the frame, clear, read the picture back and copy it into the surface, with no mesh.
#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "bench/module_bench.h"
#include "core/surface_lock.h"
#include "gl/gl_renderer.h"

namespace vexfx::bench {

namespace {

void gl_empty_frame(benchmark::State& state) {
  IDirectDraw* directDraw = nullptr;
  IDirectDrawSurface* frame = nullptr;
  DDSURFACEDESC desc = test::systemMemorySurfaceDesc(320, 240);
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
      const auto input = test::gradientFrame(VEX_RGB565);
      for (auto _ : state) {
        state.PauseTiming();
        std::copy(input.begin(), input.end(), vexSurfacePixels(frame, nullptr, nullptr));
        state.ResumeTiming();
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

void gl_tunnel_frame(benchmark::State& state) { runModuleFrames(state, "gl_tunnel", VEX_RGB565); }
BENCHMARK(gl_tunnel_frame);
const bool kTunnelTarget = target("gl_tunnel_frame", 3.0, "gl_empty_frame");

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

}  // namespace

}  // namespace vexfx::bench

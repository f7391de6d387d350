#include "gl/gl_module.h"

#include "core/host_binding.h"
#include "core/module_abi.h"
#include "core/module_state.h"
#include "core/surface_lock.h"
#include "raster/pixel_format.h"

namespace vexfx {

// この環境では動作しません
const char kGlNotice[] =
    "\x82\xb1\x82\xcc\x8a\xc2\x8b\xab\x82\xc5\x82\xcd\x93\xae\x8d\xec\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
static_assert(sizeof(kGlNotice) == kGlNoticeBytes + 1);

namespace {

// The renderer first: at unload the mesh, which refers to it, goes before it.
ModuleState<GlRenderer> renderer;
ModuleState<GridMesh> mesh;
SurfaceState ScaledSurface;

void writeNotice(IDirectDrawSurface* frame) {
  HDC dc = nullptr;
  if (frame->GetDC(&dc) != DD_OK) return;
  // The background mode is left as the DC comes (opaque), so the glyph cells are filled with black.
  SetBkColor(dc, 0);
  SetTextColor(dc, kGlNoticeColour);
  TextOutA(dc, 0, 0, kGlNotice, kGlNoticeBytes);
  frame->ReleaseDC(dc);
}

}  // namespace

GlRenderer* glRenderer() { return renderer.get(); }
GridMesh* glMesh() { return mesh.get(); }
IDirectDrawSurface* glScaledSurface() { return ScaledSurface.get(); }

int32_t glCeateDll(const GlModuleDefinition& definition) {
  // A host that creates twice without releasing gets fresh objects, not leaked ones.
  if (renderer || mesh || WorkSurface || ScaledSurface) glReleaseDll();

  if (readHostBinding(BindingVariant::WithWindowScreen) == 0) return 0;
  if (settleSurfaceDirectDraw() == nullptr) return 0;
  if (createWorkSurface() != DD_OK) return 0;

  int32_t is555 = 0;  // RGB565 when the probe cannot lock
  {
    SurfaceLock probe(WorkSurface.get());
    if (probe) is555 = recognizeFormat(probe.desc()).is555;
  }

  if (renderer.make(definition.renderer) == nullptr) return 0;

  HDC workDC = nullptr;
  if (WorkSurface->GetDC(&workDC) == DD_OK) {
    if (renderer->CreateContext(static_cast<int32_t>(abi::kFrameWidth), static_cast<int32_t>(abi::kFrameHeight)) == 1) {
      renderer->InitState(is555, definition.smallTexture);
      mesh.make(renderer.get(), definition.behaviour, definition.cellsAcross, definition.cellsDown);
      if (mesh && !mesh->Build()) mesh.reset();
      if (mesh && definition.initialSettings != nullptr) definition.initialSettings(*mesh);
    }
    WorkSurface->ReleaseDC(workDC);
  }

  if (renderer->smallTexture == 1) {
    IDirectDrawSurface* made = nullptr;
    const HRESULT result = createSystemMemorySurface(kScaledSurfaceWidth, kScaledSurfaceHeight, &made);
    ScaledSurface.adopt(made);
    if (result != DD_OK) {
      glReleaseDll();
      return 0;
    }
  }
  return 1;
}

void glReleaseDll() {
  if (renderer) {
    renderer->DeleteContext();
    renderer.reset();
  }
  mesh.reset();
  releaseWorkSurface();
  ScaledSurface.reset();
}

int32_t glEffectOut(IDirectDrawSurface* frame) {
  if (!renderer || frame == nullptr) return 0;
  if (renderer->ready == 0) {
    writeNotice(frame);
    return 0;
  }

  if (mesh) {
    if (renderer->smallTexture == 1) {
      if (ScaledSurface) {
        ScaledSurface->Blt(nullptr, frame, nullptr, DDBLT_WAIT, nullptr);
        SurfaceLock scaled(ScaledSurface.get());
        if (scaled) mesh->Render(static_cast<const uint8_t*>(scaled.desc().lpSurface));
      }
    } else {
      // Rows are read frameWidth pixels apart whatever the surface says; a surface holding fewer pixels
      // than the frame image is not read past its end but treated like one that could not be locked.
      SurfaceLock locked(frame);
      const size_t needed = static_cast<size_t>(renderer->frameWidth) * renderer->frameHeight;
      if (locked && static_cast<size_t>(locked.width()) * locked.height() >= needed) {
        mesh->Render(static_cast<const uint8_t*>(locked.desc().lpSurface));
      }
    }
  }

  HDC frameDC = nullptr;
  if (frame->GetDC(&frameDC) != DD_OK) return 0;
  BitBlt(frameDC, 0, 0, static_cast<int>(abi::kFrameWidth), static_cast<int>(abi::kFrameHeight), renderer->dc, 0, 0,
         SRCCOPY);
  frame->ReleaseDC(frameDC);
  return 1;
}

void glStreamOutPlay() {
  if (!mesh) return;
  mesh->counter = 0;
  mesh->lastTime = 0;
}

}  // namespace vexfx

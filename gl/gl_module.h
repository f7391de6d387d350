// The GL effect module: CeateDll, EffectOut, ReleaseDll and StreamOutPlay shared by the four GL modules,
// with the module-wide renderer, mesh, WorkSurface and (small-texture modules) ScaledSurface.
//
// A module fills a GlModuleDefinition and builds its ModuleDescriptor from it and its keys:
//   const ModuleDescriptor moduleDescriptor = glModuleDescriptor<kTunnel>("GL Tunnel Effect", turnArrowKey);
#pragma once

#include <cstdint>

#include "core/module.h"
#include "gl/grid_mesh.h"
#include "vexplatform/ddraw.h"

namespace vexfx {

struct GlModuleDefinition {
  GlRendererSettings renderer;
  int32_t smallTexture;  // 1: the frame is scaled into a 256 x 128 ScaledSurface and fills the texture
  int32_t cellsAcross, cellsDown;
  GridMeshBehaviour behaviour;
  // The module's initial settings on a new mesh (speed, direction, ...).
  void (*initialSettings)(GridMesh& mesh);
};

// "この環境では動作しません" in CP932, 24 bytes, and its colour (red 180, green 132, blue 4).
extern const char kGlNotice[];
constexpr int kGlNoticeBytes = 24;
constexpr COLORREF kGlNoticeColour = 0x000484B4;

constexpr DWORD kScaledSurfaceWidth = 256;
constexpr DWORD kScaledSurfaceHeight = 128;

int32_t glCeateDll(const GlModuleDefinition& definition);
void glReleaseDll();
// 1 once the rendered picture is copied into the frame; 0 when the notice was written, the frame's DC was
// not had or there is no renderer.
int32_t glEffectOut(IDirectDrawSurface* frame);
// The animation restarts: counter and lastTime back to 0.
void glStreamOutPlay();

// The descriptor every GL effect has: CeateDll builds `Definition`, ReleaseDll, EffectOut and
// StreamOutPlay are the ones above, CheckDll needs the binding with WindowScreen, StreamOutPlay answers 0
// and StreamOutStop does nothing. The keys are the module's own.
template <const GlModuleDefinition& Definition>
constexpr ModuleDescriptor glModuleDescriptor(const char* displayName, void (*arrowKey)(ArrowKey),
                                              void (*anyKey)(uint8_t) = nullptr) {
  return ModuleDescriptor{.displayName = displayName,
                          .type = PluginType::Effect,
                          .capabilitySurfaceSize = 1,
                          .checkDll = CheckDllVariant::BindingAndWindowScreen,
                          .streamOutPlayResult = 0,
                          .ceateDll = [] { return glCeateDll(Definition); },
                          .releaseDll = glReleaseDll,
                          .frameOut = glEffectOut,
                          .arrowKey = arrowKey,
                          .streamOutPlay = glStreamOutPlay,
                          .streamOutStop = nullptr,
                          .anyKey = anyKey};
}

// The module-wide objects (null when not made).
GlRenderer* glRenderer();
GridMesh* glMesh();
IDirectDrawSurface* glScaledSurface();

}  // namespace vexfx

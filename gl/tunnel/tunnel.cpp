// Tunnel: the frame wrapped around the inside of a funnel that narrows to a point in the distance,
// turning about the viewing axis. Up arrow reverses the turn; down arrow steps through seven speeds.
#include <GL/gl.h>

#include "core/module.h"
#include "gl/funnel.h"
#include "gl/gl_module.h"

namespace vexfx {

namespace {

void initialSettings(GridMesh& mesh) {
  mesh.speed = 1;
  mesh.direction = 1;
}

const GlModuleDefinition kTunnel{
    GlRendererSettings{5000.0f, GL_LINEAR, true, false, false},
    0,   // the 512 x 256 texture, the frame in its lower left corner
    24,  // cells around the funnel
    4,   // cells from the far point to the rim
    GridMeshBehaviour{GenerateFunnel, AdvanceTurn, nullptr},
    initialSettings,
};

// Kept for the whole load: ReleaseDll and CeateDll leave it as it is.
TurnKeyState keys;

int32_t ceateDll() { return glCeateDll(kTunnel); }

void arrowKey(ArrowKey key) { pressTurnKey(keys, key, glMesh()); }

}  // namespace

const ModuleDescriptor moduleDescriptor{"GL Tunnel Effect",
                                        PluginType::Effect,
                                        1,
                                        CheckDllVariant::BindingAndWindowScreen,
                                        0,
                                        ceateDll,
                                        glReleaseDll,
                                        glEffectOut,
                                        arrowKey,
                                        glStreamOutPlay,
                                        nullptr};

}  // namespace vexfx

// Tunnel: the frame wrapped around the inside of a funnel that narrows to a point in the distance,
// turning about the viewing axis. Up arrow reverses the turn; down arrow steps through seven speeds.
#include <GL/gl.h>

#include "core/module.h"
#include "gl/funnel.h"
#include "gl/gl_module.h"

namespace vexfx {

namespace {

const GlModuleDefinition kTunnel{
    GlRendererSettings{5000.0f, GL_LINEAR, true, false, false},
    0,   // the 512 x 256 texture, the frame in its lower left corner
    24,  // cells around the funnel
    4,   // cells from the far point to the rim
    GridMeshBehaviour{GenerateFunnel, AdvanceTurn, nullptr},
    turnInitialSettings,
};

}  // namespace

const ModuleDescriptor moduleDescriptor = glModuleDescriptor<kTunnel>("GL Tunnel Effect", turnArrowKey);

}  // namespace vexfx

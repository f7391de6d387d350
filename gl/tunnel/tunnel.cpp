// Tunnel: the frame wrapped around the inside of a funnel that narrows to a point in the distance,
// turning about the viewing axis. Up arrow reverses the turn; down arrow steps through seven speeds.
#include <GL/gl.h>

#include "core/module.h"
#include "gl/funnel.h"
#include "gl/gl_module.h"

namespace vexfx {

namespace {

const GlModuleDefinition kTunnel{
    .renderer = {.farPlane = 5000.0f,
                 .textureFilter = GL_LINEAR,
                 .perspectiveNicest = true,
                 .depthTest = false,
                 .sphereMap = false},
    .smallTexture = 0,  // the 512 x 256 texture, the frame in its lower left corner
    .cellsAcross = 24,  // around the funnel
    .cellsDown = 4,     // from the far point to the rim
    .behaviour = {.generateGeometry = GenerateFunnel, .advanceMotion = AdvanceTurn, .draw = nullptr},
    .initialSettings = turnInitialSettings,
};

}  // namespace

const ModuleDescriptor moduleDescriptor = glModuleDescriptor<kTunnel>("GL Tunnel Effect", turnArrowKey);

}  // namespace vexfx

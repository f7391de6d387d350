// Wire Circle: the Tunnel's funnel at a coarser grid, drawn as the edges of its triangles only, coloured by
// the frame, on black, and turning about the viewing axis. The keys are the Tunnel's.
#include "gl/wire_circle/wire_circle.h"

#include <GL/gl.h>

#include "core/module.h"
#include "gl/funnel.h"
#include "gl/gl_module.h"

namespace vexfx {

void DrawWires(GridMesh& mesh) {
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonMode(GL_BACK, GL_LINE);
  mesh.DrawTriangles();
  // Back to filled, so nothing else drawn in the context inherits the wire mode.
  glPolygonMode(GL_FRONT, GL_FILL);
  glPolygonMode(GL_BACK, GL_FILL);
}

namespace {

const GlModuleDefinition kWireCircle{
    .renderer = {.farPlane = 5000.0f,
                 .textureFilter = GL_NEAREST,
                 .perspectiveNicest = false,
                 .depthTest = false,
                 .sphereMap = false},
    .smallTexture = 0,
    .cellsAcross = kWireCircleCellsAcross,
    .cellsDown = kWireCircleCellsDown,
    .behaviour = {.generateGeometry = GenerateFunnel, .advanceMotion = AdvanceTurn, .draw = DrawWires},
    .initialSettings = turnInitialSettings,
};

}  // namespace

const ModuleDescriptor moduleDescriptor = glModuleDescriptor<kWireCircle>("GL Wire Circle Effect", turnArrowKey);

}  // namespace vexfx

// Flat Wave: the frame on an upright sheet whose rows are pushed sideways along a sine wave travelling up
// the picture. The up arrow steps through seven wave shapes, the down arrow through seven speeds.
#include <GL/gl.h>

#include "core/module.h"
#include "gl/flat_wave/flat_wave_motion.h"
#include "gl/gl_module.h"

namespace vexfx {

namespace {

// Kept for the whole load: a new CeateDll starts its mesh at 1, 1, 1 and the next key of any kind copies
// these back into it.
flat_wave::KeyState keys;

void generateGeometry(GridMesh& mesh) {
  flat_wave::generateSheet(mesh.baseVertices.get(), mesh.pictureWidth, mesh.pictureHeight);
}

void advanceMotion(GridMesh& mesh, uint32_t elapsedMs) {
  mesh.counter = flat_wave::advanceCounter(mesh.counter, flat_wave::counterStep(elapsedMs, mesh.speed));
  flat_wave::shiftRows(mesh.vertices.get(), mesh.baseVertices.get(), mesh.sineTable.get(), mesh.counter, mesh.spacing,
                       mesh.amplitude);
}

void initialSettings(GridMesh& mesh) {
  mesh.speed = 1;
  mesh.spacing = 1;
  mesh.amplitude = 1;
}

const GlModuleDefinition kFlatWave{
    .renderer = {.farPlane = 1000.0f,
                 .textureFilter = GL_NEAREST,
                 .perspectiveNicest = true,
                 .depthTest = false,
                 .sphereMap = false},
    .smallTexture = 0,
    .cellsAcross = flat_wave::kCellsAcross,
    .cellsDown = flat_wave::kCellsDown,
    .behaviour = {.generateGeometry = generateGeometry, .advanceMotion = advanceMotion, .draw = nullptr},
    .initialSettings = initialSettings,
};

void arrowKey(ArrowKey key) {
  if (glMesh() != nullptr) flat_wave::pressKey(keys, key);
}

// Every code, arrows and others alike, leaves the mesh's settings equal to the key settings.
void anyKey(uint8_t /*code*/) {
  GridMesh* mesh = glMesh();
  if (mesh == nullptr) return;
  mesh->speed = keys.speedSetting;
  mesh->spacing = keys.spacingSetting;
  mesh->amplitude = keys.amplitudeSetting;
}

}  // namespace

const ModuleDescriptor moduleDescriptor = glModuleDescriptor<kFlatWave>("GL Flat Wave Effect", arrowKey, anyKey);

}  // namespace vexfx

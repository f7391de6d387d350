// Sphere Rotation: a solid sphere showing the frame through sphere-map texture coordinates, on black,
// turning about the x axis, the y axis or both. The frame is first scaled to 256 x 128 so that it fills a
// whole texture. The up arrow steps through the three choices of axes, the down arrow through seven speeds.
#include <GL/gl.h>

#include "core/module.h"
#include "gl/gl_module.h"
#include "gl/sphere_rotation/sphere_motion.h"

namespace vexfx {

namespace {

sphere_rotation::KeyState keys;  // kept for the whole load

void generateGeometry(GridMesh& mesh) {
  sphere_rotation::generateSphere(mesh.baseVertices.get(), mesh.sineTable.get(), mesh.pictureWidth);
}

void advanceMotion(GridMesh& mesh, uint32_t elapsedMs) {
  using namespace sphere_rotation;
  mesh.counter = advanceCounter(mesh.counter, counterStep(elapsedMs, mesh.speed));
  ApplyTurn(mesh.counter, mesh.direction, mesh.rotateY);
}

void initialSettings(GridMesh& mesh) {
  mesh.speed = 1;
  mesh.direction = 1;  // rotateX
  mesh.rotateY = 0;
}

const GlModuleDefinition kSphereRotation{
    .renderer = {.farPlane = 1000.0f,
                 .textureFilter = GL_LINEAR,
                 .perspectiveNicest = false,
                 .depthTest = true,
                 .sphereMap = true},
    .smallTexture = 1,  // the frame scaled to 256 x 128 fills the whole texture
    .cellsAcross = sphere_rotation::kCellsAcross,
    .cellsDown = sphere_rotation::kCellsDown,
    .behaviour = {.generateGeometry = generateGeometry, .advanceMotion = advanceMotion, .draw = nullptr},
    .initialSettings = initialSettings,
};

void arrowKey(ArrowKey key) {
  GridMesh* mesh = glMesh();
  if (mesh == nullptr) return;
  sphere_rotation::pressKey(keys, key);
  if (key == ArrowKey::Up) {
    const sphere_rotation::Axes axes = sphere_rotation::axesOf(keys.axisMode);
    mesh->direction = axes.rotateX;
    mesh->rotateY = axes.rotateY;
  } else {
    mesh->speed = keys.speedIndex + 1;
    // The wave settings go with the speed key in every GL module; they play no part here.
    mesh->spacing = 0;
    mesh->amplitude = 0;
  }
}

}  // namespace

const ModuleDescriptor moduleDescriptor = glModuleDescriptor<kSphereRotation>("GL Sphere Rotation Effect", arrowKey);

}  // namespace vexfx

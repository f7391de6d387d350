// The funnel modules' settings and keys on the module-wide mesh; apart from funnel.cpp so that the
// funnel's geometry and turn can be used without the GL module around them.
#include "gl/funnel.h"
#include "gl/gl_module.h"

namespace vexfx {

namespace {

TurnKeyState moduleTurnKeys;

}  // namespace

void turnInitialSettings(GridMesh& mesh) {
  mesh.speed = 1;
  mesh.direction = 1;
}

void turnArrowKey(ArrowKey key) { pressTurnKey(moduleTurnKeys, key, glMesh()); }

}  // namespace vexfx

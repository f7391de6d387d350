// Glass: the frame cut into square tiles, each turned by half a turn about its own centre. The up arrow
// makes the tiles larger, the down arrow smaller. Whole pixels move; their layout is never read.
#include "raster/filter_core.h"
#include "raster/glass/glass_rotation.h"

namespace vexfx {

namespace {

class GlassFilter final : public Filter {
 public:
  static constexpr int32_t kMaxLevel = kGlassMaxLevel;

  GlassFilter() { level = 2; }

  // Frames without the 320 columns or the rows the tile rows cover pass unchanged.
  void Apply(const DDSURFACEDESC& locked) {
    static const GlassRotateFn rotate = glassRotateKernel();
    const FrameView frame = frameOf(locked);
    if (glassFits(frame, level)) rotate(frame, level);
  }
};

}  // namespace

const ModuleDescriptor moduleDescriptor = FilterModule<GlassFilter>::descriptor("Glass Effect");

}  // namespace vexfx

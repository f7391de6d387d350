// Smooth: the frame softened, each pixel the mean of itself, its left and right neighbours and the pixel
// above it. The filter has no parameter; the arrow keys change nothing.
#include "raster/filter_core.h"
#include "raster/smooth/smooth_pass.h"

namespace vexfx {

namespace {

class SmoothFilter final : public Filter {
 public:
  static constexpr int32_t kMaxLevel = 0;

  void Apply(const DDSURFACEDESC& locked) {
    static const FilterPassFn pass = selectFilterPass(kSmoothPassForms);
    format = recognizeFormat(locked);
    applyFilterPass(pass, locked, FilterPassParams{format, 0});
  }
};

}  // namespace

const ModuleDescriptor moduleDescriptor = FilterModule<SmoothFilter>::descriptor("Smooth Effect");

}  // namespace vexfx

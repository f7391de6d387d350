// Edge: the frame as a black-and-white edge picture. The up arrow raises the threshold, fewer and
// stronger edges staying white; the down arrow lowers it.
#include "raster/edge/edge_pass.h"
#include "raster/filter_core.h"

namespace vexfx {

namespace {

class EdgeFilter final : public Filter {
 public:
  static constexpr int32_t kMaxLevel = 7;

  EdgeFilter() { level = 2; }

  void Apply(const DDSURFACEDESC& locked) {
    static const FilterPassFn pass = selectFilterPass(kEdgePassForms);
    format = recognizeFormat(locked);
    applyFilterPass(pass, locked, FilterPassParams{format, static_cast<uint16_t>(2 * level)});
  }
};

}  // namespace

const ModuleDescriptor moduleDescriptor = FilterModule<EdgeFilter>::descriptor("Edge Effect");

}  // namespace vexfx

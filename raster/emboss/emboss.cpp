// Emboss: the frame as a grey relief. The up arrow raises the bias, a lighter relief; the down arrow
// lowers it.
#include "raster/emboss/emboss_pass.h"
#include "raster/filter_core.h"

namespace vexfx {

namespace {

class EmbossFilter final : public Filter {
 public:
  static constexpr int32_t kMaxLevel = 7;

  EmbossFilter() { level = 2; }

  void Apply(const DDSURFACEDESC& locked) {
    static const FilterPassFn pass = selectFilterPass(kEmbossPassForms);
    format = recognizeFormat(locked);
    applyFilterPass(pass, locked, FilterPassParams{format, static_cast<uint16_t>(4 * level)});
  }
};

}  // namespace

const ModuleDescriptor moduleDescriptor = FilterModule<EmbossFilter>::descriptor("Emboss Effect");

}  // namespace vexfx

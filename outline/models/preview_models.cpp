/*
 * Maps a preview index to one of the compiled networks and leaves the rest to the shared runtime,
 * whose load, run and unload these functions wrap. An index without a network, such as 2, becomes
 * a null network, which load_model answers with a null handle. Callers must therefore test the
 * handle before they run it.
 */
#include "outline/models/preview_models.h"

#include <string_view>

#include "outline/models/runtime.h"

namespace outline {
namespace {

const CompiledNetwork* preview_network(uint32_t index) {
  switch (index) {
    case kPreviewDetection: return &compiled::kPreviewDetection;
    case kPreviewTrackingFt: return &compiled::kTrackingFt;
    case kPreviewTrackingPd: return &compiled::kTrackingPd;
    case kPreviewTrackingYl: return &compiled::kTrackingYl;
    case kPreviewTrackingYr: return &compiled::kTrackingYr;
    case kPreviewLipsFt: return &compiled::kLipsFt;
    case kPreviewLipsPd: return &compiled::kLipsPd;
    case kPreviewLipsYl: return &compiled::kLipsYl;
    case kPreviewLipsYr: return &compiled::kLipsYr;
    default: return nullptr;
  }
}

}  // namespace

FoModel* load_preview_model(uint32_t index) { return load_model(preview_network(index)); }

int32_t run_preview_model(FoModel* model, int32_t /*index*/, const uint8_t* pixels, uint32_t width,
                          uint32_t height, uint32_t stride, const float** result) {
  return run_model(model, pixels, static_cast<int32_t>(width), static_cast<int32_t>(height),
                   static_cast<int32_t>(stride), result);
}

int32_t unload_preview_model(FoModel* model) { return unload_model(model); }

// The match is exact and depends on case, so a name with anything before or after "Adreno640"
// gives false.
bool is_gpu_adreno_640() { return std::string_view(MRAX::get_gpu_name()) == "Adreno640"; }

}  // namespace outline

/*
 * Turns a capture index into a compiled network and leaves loading, ordinary runs and unloading to
 * the shared runtime. A run takes one of two paths: most indices go through run_model with the
 * caller's stride, while kCaptureGpuInput binds the caller's own pixels to the input tensor and
 * passes them to the GPU. The second path has to detach those pixels again before it reports its
 * result.
 */
#include "outline/models/capture_models.h"

#include <string_view>

#include "mrax/libmrax.h"
#include "outline/models/runtime.h"

namespace outline {
namespace {

// The type code by which a GPU backend is asked for its output.
constexpr uint32_t kGpuOutputType = 0x20003;

// kCaptureGpuInput has no case, so index 1 gives null just as an index out of range does.
const CompiledNetwork* capture_network(int32_t index) {
  switch (index) {
    case kCaptureLandmark51: return &compiled::kLandmark51;
    case kCaptureLipsFt: return &compiled::kLipsFt;
    case kCaptureLipsPd: return &compiled::kLipsPd;
    case kCaptureLipsYl: return &compiled::kLipsYl;
    case kCaptureLipsYr: return &compiled::kLipsYr;
    case kCaptureEyeSmallPose: return &compiled::kEyeSmallPose;
    case kCaptureEyeMidPose: return &compiled::kEyeMidPose;
    case kCaptureEyeBigPose: return &compiled::kEyeBigPose;
    default: return nullptr;
  }
}

// No stride is passed on, so the rows must follow one another without gaps.
void lend_pixels_to_gpu(MRAX::_workspace_* ws, const uint8_t* pixels, int32_t width,
                        int32_t height) {
  MRAX::_vtensor_* input = &ws->inputs.front();
  MRAX::bind_u8_nhwc(input, pixels, 1, kBgrChannels, static_cast<uint32_t>(height),
                     static_cast<uint32_t>(width));
  MRAX::host_to_cl_u8(input, MRAX::LAYOUT_NHWC, MRAX::kRead);
  ws->outputs.front().dtype = kGpuOutputType;
}

}  // namespace

FoModel* load_capture_model(int32_t index) {
  return load_model(capture_network(index), /*gpu=*/index == kCaptureGpuInput);
}

int32_t run_capture_model(FoModel* model, int32_t index, const uint8_t* pixels, int32_t width,
                          int32_t height, int32_t stride, const float** result) {
  if (index != kCaptureGpuInput) return run_model(model, pixels, width, height, stride, result);
  const float* values = run_once(&model->workspace, [&](MRAX::_workspace_* ws) {
    lend_pixels_to_gpu(ws, pixels, width, height);
  });
  // A later run must not copy its image into the caller's buffer.
  MRAX::_vtensor_& input = model->workspace.inputs.front();
  // This comes before run_result looks at the outcome, so the tensor lets go of the pixels even
  // when run_once brought back no usable values.
  input.storage->data_u8 = {};
  MRAX::dispose(&input);
  return run_result(values, result);
}

int32_t unload_capture_model(FoModel* model) { return unload_model(model); }

int32_t is_gpu_adreno_615_616() {
  const std::string_view name = MRAX::get_gpu_name();
  return name == "Adreno615" || name == "Adreno616" ? 1 : 0;
}

}  // namespace outline

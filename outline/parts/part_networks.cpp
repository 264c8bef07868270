/*
 * Wraps the model runners as callables that take an image and give the network's outputs, or null
 * when the run fails.
 */
#include "outline/parts/part_networks.h"

#include "outline/models/capture_models.h"
#include "outline/models/part_classifiers.h"
#include "outline/models/preview_models.h"

namespace outline {
namespace {

template <auto kRunner, typename... Index>
PartNetwork bind_runner(FoModel* model, Index... index) {
  // Model and index are captured by value, so the callable may outlive this call, but the model
  // must outlive the callable.
  return [model, index...](const qelImage& image) {
    const float* outputs = nullptr;
    const int32_t status = kRunner(model, index..., image.data[0], image.width, image.height,
                                   image.pitch[0], &outputs);
    return status == kRunOk ? outputs : nullptr;
  };
}

}  // namespace

PartNetwork bind_part_classifier(FoModel* model) { return bind_runner<run_part_classifier>(model); }

PartNetwork bind_capture_model(FoModel* model, int32_t index) {
  return bind_runner<run_capture_model>(model, index);
}

PartNetwork bind_preview_model(FoModel* model, int32_t index) {
  return bind_runner<run_preview_model>(model, index);
}

}  // namespace outline

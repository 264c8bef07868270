/*
 * Maps each part classifier's index to its compiled network and hands loading, running and
 * unloading to the shared model functions.
 */
#include "outline/models/part_classifiers.h"

#include "outline/models/runtime.h"

namespace outline {
namespace {

// An index outside the enum gives null, which load_part_classifier passes on to load_model as it
// is.
const CompiledNetwork* classifier_network(int32_t index) {
  switch (index) {
    case kClassifierOutlineMouth: return &compiled::kOutlineMouthClassifier;
    case kClassifierMouth: return &compiled::kMouthClassifier;
    case kClassifierEyebrow: return &compiled::kEyebrowClassifier;
    case kClassifierEye: return &compiled::kEyeClassifier;
    default: return nullptr;
  }
}

}  // namespace

FoModel* load_part_classifier(int32_t index) {
  // The eye classifier alone asks for selection after the backends; the other indices, unknown
  // ones included, ask for it before.
  const SelectionTime selection =
      index == kClassifierEye ? SelectionTime::kAfterBackends : SelectionTime::kBeforeBackends;
  return load_model(classifier_network(index), /*gpu=*/false, selection);
}

int32_t run_part_classifier(FoModel* model, const uint8_t* pixels, int32_t width, int32_t height,
                            int32_t stride, const float** result) {
  return run_model(model, pixels, width, height, stride, result);
}

int32_t unload_part_classifier(FoModel* model) { return unload_model(model); }

}  // namespace outline

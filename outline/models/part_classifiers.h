// The part classifiers: a 32 x 32 patch to two values, the first near 0 for a well-placed part.
// model.h tells how handles behave.
#pragma once

#include <cstdint>

#include "outline/models/model.h"

namespace outline {

enum FoPartClassifierIndex : int32_t {
  kClassifierOutlineMouth = 0,  // Preview.
  kClassifierMouth = 1,         // Capture.
  kClassifierEyebrow = 2,
  kClassifierEye = 3,
};

FoModel* load_part_classifier(int32_t index);
int32_t run_part_classifier(FoModel* model, const uint8_t* pixels, int32_t width, int32_t height,
                            int32_t stride, const float** result);
int32_t unload_part_classifier(FoModel* model);

}  // namespace outline

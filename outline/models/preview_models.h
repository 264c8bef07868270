// The networks of preview mode. Each takes 112 x 112 pixels and gives points as x, y fractions of
// that side. model.h tells how handles behave.
#pragma once

#include <cstdint>

#include "outline/models/model.h"

namespace outline {

enum FoPreviewModelIndex : uint32_t {
  kPreviewDetection = 0,  // Detection and tracking: 41 points.
  kPreviewTrackingFt = 1,
  kPreviewTrackingPd = 3,
  kPreviewTrackingYl = 4,
  kPreviewTrackingYr = 5,
  kPreviewLipsFt = 6,  // Lips: 20 points.
  kPreviewLipsPd = 7,
  kPreviewLipsYl = 8,
  kPreviewLipsYr = 9,
};

FoModel* load_preview_model(uint32_t index);
// `index` is not read.
int32_t run_preview_model(FoModel* model, int32_t index, const uint8_t* pixels, uint32_t width,
                          uint32_t height, uint32_t stride, const float** result);
int32_t unload_preview_model(FoModel* model);

bool is_gpu_adreno_640();

}  // namespace outline

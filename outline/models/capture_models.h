// The networks of capture mode. Each gives points as x, y fractions of its input's side.
// model.h tells how handles behave.
#pragma once

#include <cstdint>

#include "outline/models/model.h"

namespace outline {

enum FoCaptureModelIndex : int32_t {
  kCaptureLandmark51 = 0,  // 200 x 200 to 51 points.
  kCaptureGpuInput = 1,    // Names no network.
  kCaptureLipsFt = 2,      // Lips: 112 x 112 to 20 points.
  kCaptureLipsPd = 3,
  kCaptureLipsYl = 4,
  kCaptureLipsYr = 5,
  kCaptureEyeSmallPose = 6,  // Eyes: 112 x 112 to 15 points.
  kCaptureEyeMidPose = 7,
  kCaptureEyeBigPose = 8,
};

FoModel* load_capture_model(int32_t index);
// `index` only chooses how the pixels enter: kCaptureGpuInput lends them to the engine, packed,
// where any other copies them. The network is the one that the handle holds.
int32_t run_capture_model(FoModel* model, int32_t index, const uint8_t* pixels, int32_t width,
                          int32_t height, int32_t stride, const float** result);
int32_t unload_capture_model(FoModel* model);

// 1 or 0.
int32_t is_gpu_adreno_615_616();

}  // namespace outline

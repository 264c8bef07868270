// Whole-image measures of 8-bit planes: motion, histogram, brightness and gradients.
#pragma once

#include <cstdint>

#include "outline/geometry/plane.h"
#include "qel_outline.h"

namespace outline {

inline constexpr int32_t kHistogramBins = 64;

// 0 to 3, by the share of pixels that changed lately. The caller keeps `mask`, zero at first,
// between frames: a changed pixel becomes 255 there and then fades. Mode 1 is the more sensitive
// one in the dark. The three images have one size and packed rows.
int32_t frame_motion_level(int32_t mode, const qelImage* previous, const qelImage* current,
                           qelImage* mask);

// The share of the pixels in each of kHistogramBins bins. Large planes are subsampled.
void gray_histogram64(const uint8_t* data, int32_t width, int32_t height, int32_t stride,
                      float* histogram);

enum Brightness : int32_t {
  kBrightnessNormal = 0,
  kTooDark = 1,
  kTooBright = 2,
};

// A plane is too dark or bright when its mean lies far from mid-gray and its spread is smaller than
// that distance.
Brightness check_brightness(const uint8_t* data, int32_t width, int32_t height, int32_t stride);

// The central differences' length, and their direction in whole degrees from the x axis toward the
// y axis. Border samples are 0. `magnitude` gives the size; the other planes are at least as large.
void gradient_magnitude_orientation(const FoGrayPlane* source, FoGrayPlane16* magnitude,
                                    FoGrayPlane16* orientation);

}  // namespace outline

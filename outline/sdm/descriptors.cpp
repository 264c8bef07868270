#include "outline/sdm/descriptors.h"

#include <algorithm>
#include <cstddef>

#include "outline/sdm/normalise.h"

namespace outline {
namespace {

struct FixedPatch {
  int32_t side;
  int32_t cells;
  int32_t length;
  decltype(&accumulate_histogram_24) accumulate;

  constexpr bool is(int32_t width, int32_t height, int32_t cell_count, int32_t values) const {
    return width == side && height == side && cell_count == cells && values == length;
  }
};

constexpr FixedPatch kPatch15 = {15, 3, 72, accumulate_histogram_15};
constexpr FixedPatch kPatch24 = {24, 3, 72, accumulate_histogram_24};
constexpr FixedPatch kPatch32 = {32, 4, 128, accumulate_histogram_32};

constexpr int32_t kFixedPointCount = 26;

using Histogram = std::array<uint32_t, kMaxDescriptorLength>;

bool any_null(const auto*... pointers) { return ((pointers == nullptr) || ...); }

// Written as "accept when", so that a NaN position does not fit.
bool fits(float position, int32_t half, int32_t frame_side) {
  return position - static_cast<float>(half) >= 1.0f &&
         position + static_cast<float>(half) <= static_cast<float>(frame_side - 2);
}

int32_t describe_point(const FixedPatch& patch, const FoGradientPlane* magnitude,
                       const FoGradientPlane* orientation, uint32_t* histogram, int16_t* descriptor,
                       float x, float y) {
  if (any_null(histogram, descriptor)) return 1;
  FoPatchWindow window;
  if (check_patch_window(patch.side, patch.side, kFrameSide, kFrameSide, &window, x, y) != 0) {
    std::fill_n(descriptor, patch.length, 0);
    return -1;
  }
  patch.accumulate(magnitude, orientation, window, histogram);
  return normalise_descriptor(descriptor, histogram, patch.length);
}

int32_t describe_all(const FixedPatch& patch, const FoPointF* points, int32_t count,
                     const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                     int16_t* features) {
  Histogram histogram;
  for (int32_t i = 0; i < count; ++i, features += patch.length) {
    describe_point(patch, magnitude, orientation, histogram.data(), features, points[i].x,
                   points[i].y);
  }
  *features = kFeatureBias;
  return 0;
}

}  // namespace

int32_t check_patch_window(int32_t patch_width, int32_t patch_height, int32_t frame_width,
                           int32_t frame_height, FoPatchWindow* window, float x, float y) {
  const int32_t even = patch_width % 2 == 0 ? 1 : 0;
  const int32_t half_width = patch_width / 2 - even;
  const int32_t half_height = patch_height / 2 - even;
  if (!fits(x, half_width, frame_width) || !fits(y, half_height, frame_height)) return -1;
  *window = {static_cast<int32_t>(x - static_cast<float>(half_width)),
             static_cast<int32_t>(y - static_cast<float>(half_height)), patch_width, patch_height};
  return 0;
}

int32_t compute_descriptors_15(const FoPointF* points, int32_t count, int32_t patch_width,
                               int32_t patch_height, int32_t cells, int32_t length,
                               const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                               int16_t* features) {
  if (!kPatch15.is(patch_width, patch_height, cells, length)) return 2;
  if (any_null(points, magnitude, orientation, features)) return 1;
  return describe_all(kPatch15, points, count, magnitude, orientation, features);
}

int32_t compute_descriptors_24(const FoPointF* points, int32_t count, int32_t patch_width,
                               int32_t patch_height, int32_t /*cells*/, int32_t length,
                               const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                               int16_t* features) {
  if (!kPatch24.is(patch_width, patch_height, kPatch24.cells, length)) return 2;
  if (any_null(points, magnitude, orientation, features) || count < 1) return 2;
  return describe_all(kPatch24, points, count, magnitude, orientation, features);
}

int32_t compute_descriptors_32(const FoPointF* points, int32_t count, int32_t patch_width,
                               int32_t patch_height, const int32_t* x_centres,
                               const int32_t* y_centres, const int32_t* angles, int32_t cells,
                               int32_t length, const FoGradientPlane* magnitude,
                               const FoGradientPlane* orientation, int16_t* features) {
  if (!kPatch32.is(patch_width, patch_height, cells, length)) return 2;
  if (any_null(points, x_centres, y_centres, angles, magnitude, orientation, features)) return 1;
  return describe_all(kPatch32, points, count, magnitude, orientation, features);
}

int32_t compute_descriptors_32_fixed(const FoPointF* points, const int32_t* x_centres,
                                     const int32_t* y_centres, const int32_t* angles,
                                     const FoGradientPlane* magnitude,
                                     const FoGradientPlane* orientation, int16_t* features) {
  if (any_null(points, x_centres, y_centres, angles, magnitude, orientation, features)) return 2;
  return describe_all(kPatch32, points, kFixedPointCount, magnitude, orientation, features);
}

int32_t compute_hog_features(const FoPointF* points, int32_t count, int32_t patch_width,
                             int32_t patch_height, int32_t cells, int32_t length,
                             const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                             int32_t* features) {
  if (any_null(points, magnitude, orientation, features) || count < 1) return -1;
  for (int32_t i = 0; i < count; ++i, features += length) {
    compute_hog_descriptor_point(magnitude, orientation, patch_width, patch_height, cells, length,
                                 features, points[i].x, points[i].y);
  }
  *features = kHogFeatureBias;
  return 0;
}

int32_t compute_descriptor_15_point(const FoGradientPlane* magnitude,
                                    const FoGradientPlane* orientation, int16_t* descriptor,
                                    float x, float y) {
  Histogram histogram;
  return describe_point(kPatch15, magnitude, orientation, histogram.data(), descriptor, x, y);
}

int32_t compute_descriptor_24_point(const FoGradientPlane* magnitude,
                                    const FoGradientPlane* orientation, int32_t patch_width,
                                    int32_t patch_height, int32_t /*cells*/, int32_t length,
                                    uint32_t* histogram, int16_t* descriptor, float x, float y) {
  if (any_null(histogram, descriptor)) return 1;
  if (kPatch24.is(patch_width, patch_height, kPatch24.cells, length)) {
    return describe_point(kPatch24, magnitude, orientation, histogram, descriptor, x, y);
  }
  std::fill_n(descriptor, length, 0);
  FoPatchWindow window;
  const int32_t fit =
      check_patch_window(patch_width, patch_height, kFrameSide, kFrameSide, &window, x, y);
  return fit != 0 ? fit : 2;
}

int32_t compute_descriptor_32_point(const FoGradientPlane* magnitude,
                                    const FoGradientPlane* orientation,
                                    const int32_t* /*x_centres*/, const int32_t* /*y_centres*/,
                                    const int32_t* /*angles*/, int16_t* descriptor, float x,
                                    float y) {
  Histogram histogram;
  return describe_point(kPatch32, magnitude, orientation, histogram.data(), descriptor, x, y);
}

int32_t compute_hog_descriptor_point(const FoGradientPlane* magnitude,
                                     const FoGradientPlane* orientation, int32_t patch_width,
                                     int32_t patch_height, int32_t cells, int32_t length,
                                     int32_t* descriptor, float x, float y) {
  if (descriptor == nullptr) return -1;
  FoPatchWindow window;
  if (magnitude == nullptr || check_patch_window(patch_width, patch_height, magnitude->width,
                                                 magnitude->height, &window, x, y) != 0) {
    std::fill_n(descriptor, length, 0);
    return -1;
  }
  const int32_t status = accumulate_histogram_table(
      magnitude, orientation, window, coordinate_table(patch_width), cells, length, descriptor);
  normalise_hog_descriptor(descriptor, length);
  return status;
}

}  // namespace outline

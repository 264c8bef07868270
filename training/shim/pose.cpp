// The library's pose features, the shape levelled, centred and scaled as the regressions read
// it, and the contour that it draws through a shape.
#include "outline/geometry/pose.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "outline/landmarks/shapes.h"
#include "training/shim/export.h"

using namespace outline;

// Writes `count` features and returns the roll in degrees.
SHIM_EXPORT float shim_pose_features(const FoPointF* points, int32_t count, int32_t width,
                                     int32_t height, FoPointF* features) {
  return pose_features({points, static_cast<size_t>(count)}, width, height,
                       {features, static_cast<size_t>(count)});
}

// The points of the 41-point shape that make the 29-point layout.
SHIM_EXPORT const int32_t* shim_pose_subset29() { return pose_subset29.data(); }

// The contours that the library draws through `count` 41-point shapes, 19 points each. Returns
// the number of shapes whose contour could be drawn; the rest are left as they were.
SHIM_EXPORT int32_t shim_contours41(const FoPointF* shapes, int32_t count, FoPointF* contours) {
  FoSplineWork work;
  std::array<FoPointF, kLayoutResult> dense{};
  int32_t drawn = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (densify_landmarks(&work, shapes + ptrdiff_t{i} * kLayoutShape41, kLayoutShape41,
                          dense.data(), kLayoutResult) != 0)
      continue;
    std::copy_n(dense.begin(), kLayoutContour19, contours + ptrdiff_t{i} * kLayoutContour19);
    ++drawn;
  }
  return drawn;
}

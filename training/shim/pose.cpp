// The library's pose features: the shape levelled, centred and scaled, as the regressions read it.
#include "outline/geometry/pose.h"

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

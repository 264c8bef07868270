// Head pose from landmarks. The roll is that of the eye line, in (0, 360] with a level face at 360.
// Yaw and pitch are linear regressions on the shape once roll, position and size are taken out.
#pragma once

#include <cstdint>
#include <span>

#include "outline/geometry/densify.h"
#include "outline/geometry/points.h"
#include "qel_outline.h"

namespace outline {

inline constexpr int32_t kMaxPosePoints = 200;

enum FoPoseStatus : int32_t {
  kPoseUsable = 0,
  kPoseMouthOpen = 2,
  kPosePitchLow = 3,
  kPosePitchHigh = 4,
  kPoseYawLow = 5,
  kPoseYawHigh = 6,
};

// One regression for each layout: three rows of 2n weights, of which row 1 gives yaw and row 2
// pitch. Row 0 has no effect.
struct PoseTables {
  const float* shape95;
  const float* shape41;
  const float* shape29;
};

// pose_regression_95, pose_regression_41 and pose_regression_29.
const PoseTables& trained_pose_tables();

// Writes what the regressions read into `features` (as long as `points`, at least one) and returns
// the roll: the shape levelled about the centre of the width x height image, centred, and scaled to
// unit norm; all zero when it has no extent.
float pose_features(std::span<const FoPointF> points, int32_t width, int32_t height,
                    std::span<FoPointF> features);

// Yaw and pitch are 0 unless n is 95, 41 or 29. Returns 1, writing nothing, for a null argument or
// n outside 1..kMaxPosePoints.
int32_t estimate_head_pose(const FoPointF* points, int32_t width, int32_t height, int32_t n,
                           FoHeadPose* pose, const PoseTables& tables = trained_pose_tables());

// The pose of a 41-point shape by way of its dense shape. The pose is left alone for a null work
// area or a shape that cannot be densified. Returns 0.
int32_t estimate_pose_shape41(FoSplineWork* work, const FoPointF* shape, int32_t width,
                              int32_t height, FoHeadPose* pose,
                              const PoseTables& tables = trained_pose_tables());

// Estimates the pose of 29, 41, 51 or 95 points and holds it and the mouth against that layout's
// limits, which are in pixels of the 200 x 200 face. The three mouth measures are written for 41
// and 51 points only. Any other layout is usable and nothing is written.
FoPoseStatus check_face_pose(const FoPointF* points, int32_t width, int32_t height, int32_t n,
                             FoHeadPose* pose, float* gap, float* lip_height, float* mouth_width,
                             const PoseTables& tables = trained_pose_tables());

// Writes the left and the right eye's centre; (0, 0) twice unless n is 95 or 41. Returns 1 for a
// null argument or n < 2.
int32_t get_eye_centres(const FoPointF* points, FoPointF* centres, int32_t n);

// The root of the summed squared distances between two shapes. With `align`, each is first moved so
// that its eye centres lie on those of `reference`. 0 for a null argument or n < 2.
float shape_distance_eye_aligned(const FoPointF* a, const FoPointF* b, const FoPointF* reference,
                                 int32_t n, int32_t align);

}  // namespace outline

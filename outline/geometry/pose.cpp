#include "outline/geometry/pose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "data/model_data.h"
#include "outline/geometry/layout.h"
#include "outline/geometry/orientation.h"
#include "outline/geometry/transform.h"

namespace outline {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

const float* table_for(const PoseTables& tables, int32_t n) {
  switch (n) {
    case kLayoutDense: return tables.shape95;
    case kLayoutShape41: return tables.shape41;
    case kLayoutShape29: return tables.shape29;
    default: return nullptr;
  }
}

float regress(const float* row, std::span<const FoPointF> features) {
  float sum = 0;
  for (const FoPointF& feature : features) {
    sum += row[0] * feature.x + row[1] * feature.y;
    row += 2;
  }
  return sum;
}

// The absolute value folds whatever the rotation carries above the image's top edge.
void level(std::span<const FoPointF> points, FoPointF centre, float degrees,
           std::span<FoPointF> out) {
  const double angle = (360.0 - degrees) * kPi / 180;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  std::ranges::transform(points, out.begin(), [=](FoPointF p) {
    const double dx = double{p.x} - centre.x;
    const double dy = centre.y - double{p.y};
    return FoPointF{centre.x + static_cast<float>(c * dx + s * dy),
                    std::abs(static_cast<float>(c * dy - s * dx) - centre.y)};
  });
}

void normalise(std::span<FoPointF> points) {
  const bool collapsed = std::ranges::count(points, points[0]) == std::ssize(points);
  const FoPointF mean = mean_point(points.data(), static_cast<int32_t>(points.size()));
  float squares = 0;
  for (FoPointF& p : points) {
    p = p - mean;
    squares += p.x * p.x + p.y * p.y;
  }
  const float norm = std::sqrt(squares);
  for (FoPointF& p : points) p = collapsed || norm == 0 ? FoPointF{0, 0} : p / norm;
}

FoPoseStatus check_yaw(const FoHeadPose& pose) {
  constexpr float kMaxYaw = 20;
  return pose.yaw < -kMaxYaw ? kPoseYawLow : pose.yaw > kMaxYaw ? kPoseYawHigh : kPoseUsable;
}

FoPoseStatus check_pitch(const FoHeadPose& pose, float lowest = -10, float highest = 15) {
  return pose.pitch < lowest ? kPosePitchLow : pose.pitch > highest ? kPosePitchHigh : kPoseUsable;
}

FoPoseStatus check_mouth(double gap, double widest) {
  return gap > widest ? kPoseMouthOpen : kPoseUsable;
}

FoPoseStatus first_objection(std::initializer_list<FoPoseStatus> checks) {
  for (const FoPoseStatus status : checks) {
    if (status != kPoseUsable) return status;
  }
  return kPoseUsable;
}

FoPoseStatus measure_mouth(const FoPointF* shape, float* gap, float* lip_height,
                           float* mouth_width) {
  using namespace shape41;
  const double inner = length(shape[kInnerUpperLip] - shape[kInnerLowerLip]);
  *gap = static_cast<float>(inner);
  *lip_height = static_cast<float>(length(shape[kMouthTop] - shape[kMouthBottom]));
  *mouth_width = static_cast<float>(length(shape[kMouthLeft] - shape[kMouthRight]));
  return check_mouth(inner, 12);
}

FoSimilarity align_eyes(const FoPointF* shape, const FoPointF* reference, int32_t n) {
  FoPointF from[2];
  FoPointF to[2];
  get_eye_centres(shape, from, n);
  get_eye_centres(reference, to, n);
  FoSimilarity similarity;
  fit_similarity(to, from, 2, &similarity);
  return similarity;
}

}  // namespace

const PoseTables& trained_pose_tables() {
  static constexpr PoseTables kTables{model_data::pose_regression_95,
                                      model_data::pose_regression_41,
                                      model_data::pose_regression_29};
  return kTables;
}

float pose_features(std::span<const FoPointF> points, int32_t width, int32_t height,
                    std::span<FoPointF> features) {
  float radians = 0;
  get_eye_roll(points.data(), static_cast<int32_t>(points.size()), &radians);
  const float degrees = radians * 180 / kPi;
  const FoPixelPoint centre{width / 2, height / 2};
  level(points, {static_cast<float>(centre.x), static_cast<float>(centre.y)}, degrees, features);
  normalise(features.first(points.size()));
  return degrees < -0.000001 ? -degrees : 360 - degrees;
}

int32_t estimate_head_pose(const FoPointF* points, int32_t width, int32_t height, int32_t n,
                           FoHeadPose* pose, const PoseTables& tables) {
  if (points == nullptr || pose == nullptr || n < 1 || n > kMaxPosePoints) return 1;
  std::array<FoPointF, kMaxPosePoints> storage;
  const std::span<FoPointF> features = std::span(storage).first(n);
  *pose = {pose_features({points, features.size()}, width, height, features), 0, 0};
  if (const float* table = table_for(tables, n)) {
    const ptrdiff_t row = 2 * n;
    pose->yaw = regress(table + row, features);
    pose->pitch = regress(table + 2 * row, features);
  }
  return 0;
}

int32_t estimate_pose_shape41(FoSplineWork* work, const FoPointF* shape, int32_t width,
                              int32_t height, FoHeadPose* pose, const PoseTables& tables) {
  std::array<FoPointF, kLayoutDense> dense;
  if (densify_landmarks(work, shape, kLayoutShape41, dense.data(), kLayoutDense) == FO_STATUS_OK) {
    estimate_head_pose(dense.data(), width, height, kLayoutDense, pose, tables);
  }
  return 0;
}

FoPoseStatus check_face_pose(const FoPointF* points, int32_t width, int32_t height, int32_t n,
                             FoHeadPose* pose, float* gap, float* lip_height, float* mouth_width,
                             const PoseTables& tables) {
  if (n == kLayoutShape51) {
    std::array<FoPointF, kLayoutShape41> core;
    for (int32_t i = 0; i < kLayoutShape41; ++i) core[i] = points[shape51_index(i)];
    estimate_head_pose(core.data(), width, height, kLayoutShape41, pose, tables);
    return measure_mouth(core.data(), gap, lip_height, mouth_width);
  }
  if (n != kLayoutShape29 && n != kLayoutShape41 && n != kLayoutDense) return kPoseUsable;

  estimate_head_pose(points, width, height, n, pose, tables);
  if (n == kLayoutShape41) {
    return first_objection({measure_mouth(points, gap, lip_height, mouth_width), check_yaw(*pose),
                            check_pitch(*pose, -20, std::numeric_limits<float>::infinity())});
  }
  if (n == kLayoutShape29) {
    const auto opening = static_cast<float>(length(points[26] - points[28]));
    return first_objection({check_yaw(*pose), check_mouth(opening, 25), check_pitch(*pose)});
  }
  const FoPointF* lips = points + shape103::kLips.first;
  const float opening = lips[lips20::kInnerBottom].y - lips[lips20::kInnerTop].y;
  return first_objection({check_yaw(*pose), check_pitch(*pose), check_mouth(opening, 15)});
}

int32_t get_eye_centres(const FoPointF* points, FoPointF* centres, int32_t n) {
  if (points == nullptr || centres == nullptr || n < 2) return 1;
  centres[0] = centres[1] = {0, 0};
  if (n == kLayoutDense || n == kLayoutShape41) {
    const bool dense = n == kLayoutDense;
    centres[0] = mean_point(points, dense ? shape103::kLeftEye : shape41::kLeftEye);
    centres[1] = mean_point(points, dense ? shape103::kRightEye : shape41::kRightEye);
  }
  return 0;
}

float shape_distance_eye_aligned(const FoPointF* a, const FoPointF* b, const FoPointF* reference,
                                 int32_t n, int32_t align) {
  if (a == nullptr || b == nullptr || reference == nullptr || n < 2) return 0;
  constexpr FoSimilarity kIdentity{1, 0, 0, 0};
  const FoSimilarity move_a = align != 0 ? align_eyes(a, reference, n) : kIdentity;
  const FoSimilarity move_b = align != 0 ? align_eyes(b, reference, n) : kIdentity;
  float squares = 0;
  for (int32_t i = 0; i < n; ++i) {
    const FoPointF d = apply_similarity(move_a, a[i]) - apply_similarity(move_b, b[i]);
    squares += d.x * d.x + d.y * d.y;
  }
  return std::sqrt(squares);
}

}  // namespace outline

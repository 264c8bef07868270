#include "outline/flow/face_record.h"

#include <algorithm>
#include <cmath>

#include "platform/saturate.h"

namespace outline {
namespace {

constexpr int32_t kPoseCount = 3;

}  // namespace

FoStatus FaceRecord::set_points(const Shape103& outline) {
  if (!is_finite(outline)) return FO_STATUS_UNSUPPORTED;
  std::ranges::transform(outline, points_.begin(), [](FoPointF point) {
    return FoPixelPoint{platform::trunc_to(point.x + 0.5f), platform::trunc_to(point.y + 0.5f)};
  });
  return FO_STATUS_OK;
}

FoFaceResult* FaceRecord::publish() {
  result_ = {.points = points_.data(),
             .point_extra = point_extra_.data(),
             .scores = &scores,
             .pose = &pose,
             .status = status};
  if (status == FO_STATUS_OK) {
    result_.point_count = FO_POINT_COUNT;
    result_.score_count = FO_SCORE_COUNT;
    result_.pose_count = kPoseCount;
  } else {
    points_ = {};
    scores = {};
    pose = {};
  }
  return &result_;
}

bool is_finite(const Shape103& outline) {
  return std::ranges::all_of(outline,
                             [](FoPointF p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

FoStatus call_status(std::span<FoFaceResult* const> results) {
  const auto succeeded = [](const FoFaceResult* face) { return face->status == FO_STATUS_OK; };
  return std::ranges::any_of(results, succeeded) ? FoStatus{FO_STATUS_OK} : results.back()->status;
}

}  // namespace outline

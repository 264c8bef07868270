#include "outline/geometry/orientation.h"

#include <cmath>
#include <limits>
#include <utility>

#include "outline/geometry/layout.h"
#include "outline/geometry/maths.h"
#include "outline/geometry/point_lanes.h"

namespace outline {
namespace {

struct Sector {
  int32_t last_angle;
  FoOrientation code;
  int32_t centre;
};

constexpr Sector kSectors[] = {
    {45, kUpright, 0},
    {135, kTurnClockwise, 90},
    {225, kTurnHalf, 180},
    {315, kTurnCounterClockwise, 270},
    {std::numeric_limits<int32_t>::max(), kUpright, 360},
};

struct Eyes {
  int32_t layout;
  IndexRange left;
  IndexRange right;
};

constexpr Eyes kEyes[] = {
    {kLayoutFivePoints, {0, 1}, {1, 1}},
    {kLayoutShape26, {8, 4}, {12, 4}},
    {kLayoutShape29, {13, 4}, {17, 4}},
    {kLayoutShape41, shape41::kLeftEye, shape41::kRightEye},
    {kLayoutDense, shape103::kLeftEye, shape103::kRightEye},
    {kLayoutResult, shape103::kLeftEye, shape103::kRightEye},
};

}  // namespace

int32_t get_orientation_code(int32_t angle, FoOrientation* code, int32_t* residual) {
  if (angle < 0) return FO_STATUS_INVALID_ARGUMENT;
  const Sector* sector = kSectors;
  while (angle > sector->last_angle) ++sector;
  *code = sector->code;
  *residual = angle - sector->centre;
  return FO_STATUS_OK;
}

int32_t unrotate_points(FoPointF* dst, const FoPointF* src, int32_t n, int32_t width,
                        int32_t height, FoOrientation code) {
  if (dst == nullptr || src == nullptr || n < 1) return FO_STATUS_INVALID_ARGUMENT;
  // Pixel centres lie at whole numbers, so the last column and row are width - 1 and height - 1.
  const auto w = static_cast<float>(width) - 1;
  const auto h = static_cast<float>(height) - 1;
  switch (code) {
    case kTurnClockwise:
      map_each_point(src, dst, n, [w](auto& x, auto& y) { x = std::exchange(y, w - x); });
      return FO_STATUS_OK;
    case kTurnCounterClockwise:
      map_each_point(src, dst, n, [h](auto& x, auto& y) { y = std::exchange(x, h - y); });
      return FO_STATUS_OK;
    case kTurnHalf:
      map_each_point(src, dst, n, [w, h](auto& x, auto& y) {
        x = w - x;
        y = h - y;
      });
      return FO_STATUS_OK;
    default: return FO_STATUS_INVALID_ARGUMENT;
  }
}

int32_t get_eye_roll(const FoPointF* points, int32_t n, float* roll) {
  if (roll == nullptr) return -2;
  *roll = 0;
  if (points == nullptr || n < 1) return -1;
  for (const Eyes& eyes : kEyes) {
    if (eyes.layout != n) continue;
    const FoPointF line = mean_point(points, eyes.right) - mean_point(points, eyes.left);
    *roll = atan2_f32(line.y, line.x);
  }
  return 0;
}

}  // namespace outline

#include "outline/geometry/points.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "outline/geometry/point_lanes.h"
#include "platform/saturate.h"

namespace outline {
namespace {

using platform::saturate;
using platform::trunc_to;

// The whole-pixel bounds of one axis.
struct Extent {
  int32_t min;
  int32_t max;

  void include(float value) {
    if (value < static_cast<float>(min)) min = trunc_to(value);
    if (value > static_cast<float>(max)) max = trunc_to(value);
  }
  int64_t length() const { return int64_t{max} - min; }
};

void include_points(const FoPointF* points, int32_t n, Extent& x, Extent& y) {
  for (int32_t i = 0; i < n; ++i) {
    x.include(points[i].x);
    y.include(points[i].y);
  }
}

}  // namespace

FoPointF mean_point(const FoPointF* points, int32_t n) {
  FoPointF sum{0, 0};
  for (const FoPointF& point : std::span(points, n)) sum = sum + point;
  return sum / static_cast<float>(n);
}

float point_distance(float x1, float y1, float x2, float y2) {
  return static_cast<float>(length({x1 - x2, y1 - y2}));
}

void copy_points(FoPointF* dst, const FoPointF* src, int32_t n) {
  if (dst == nullptr || src == nullptr || n < 1) return;
  std::memmove(dst, src, n * sizeof(FoPointF));
}

int32_t subtract_points(FoPointF* a, const FoPointF* b, int32_t n) {
  if (a == nullptr || b == nullptr || n < 1) return -1;
  combine_points(a, b, a, n, [](auto minuend, auto subtrahend) { return minuend - subtrahend; });
  return 0;
}

int32_t scale_offset_points(const FoPointF* src, FoPointF* dst, int32_t n, int32_t ox, int32_t oy,
                            float scale) {
  if (src == nullptr || dst == nullptr || n < 1) return -1;
  map_each_point(src, dst, n, [=](auto& x, auto& y) {
    x = x / scale + static_cast<float>(ox);
    y = y / scale + static_cast<float>(oy);
  });
  return 0;
}

int32_t shift_scale_points(const FoPointF* src, FoPointF* dst, int32_t n, int32_t ox, int32_t oy,
                           float scale) {
  if (src == nullptr || dst == nullptr || n < 1) return -1;
  map_each_point(src, dst, n, [=](auto& x, auto& y) {
    x = (x - static_cast<float>(ox)) * scale;
    y = (y - static_cast<float>(oy)) * scale;
  });
  return 0;
}

void mirror_point_pair(FoPointF* points, int32_t i, int32_t j, int32_t width_for_j,
                       int32_t width_for_i) {
  const auto mirrored = [](FoPointF point, int32_t width) {
    return FoPointF{static_cast<float>(0.995 * width - point.x), point.y};
  };
  const FoPointF old_i = points[i];
  points[i] = mirrored(points[j], width_for_i);
  points[j] = mirrored(old_i, width_for_j);
}

int32_t is_shape_too_flat(const FoPointF* points, int32_t n) {
  constexpr double kMinHeightOverWidth = 0.3;
  if (points == nullptr) return 0;
  Extent x{10000, -10000};
  Extent y = x;
  include_points(points, n, x, y);
  return static_cast<float>(y.length()) / static_cast<float>(x.length()) < kMinHeightOverWidth;
}

int32_t get_square_box(const FoPointF* points, int32_t n, FoFaceBox* box) {
  if (points == nullptr || box == nullptr || n < 3) return 1;
  Extent x{65535, -1048575};
  Extent y{65535, -65535};
  include_points(points, n, x, y);
  const int64_t both = x.length() + y.length();
  const auto start = [both](Extent axis) {
    return saturate<int32_t>(axis.min + axis.length() / 2 - both / 4);
  };
  const auto side = saturate<int32_t>(both / 2);
  *box = {start(x), start(y), side, side};
  return 0;
}

int32_t clamp_pixel_points(FoPixelPoint* points, int32_t n, int32_t xmin, int32_t ymin,
                           int32_t xmax, int32_t ymax) {
  if (points == nullptr || n < 1) return 1;
  const int32x2_t low = vset_lane_s32(ymin, vdup_n_s32(xmin), 1);
  const int32x2_t high = vset_lane_s32(ymax, vdup_n_s32(xmax), 1);
  for (FoPixelPoint& point : std::span(points, n)) {
    vst1_s32(&point.x, vmin_s32(vmax_s32(vld1_s32(&point.x), low), high));
  }
  return 0;
}

int32_t has_nonzero_pixel_point(const FoPixelPoint* points, int32_t n) {
  return n > 0 &&
         std::any_of(points, points + n, [](FoPixelPoint p) { return p.x != 0 || p.y != 0; });
}

}  // namespace outline

#include "outline/geometry/draw.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/saturate.h"

namespace outline {
namespace {

struct Axis {
  int32_t samples;
  ptrdiff_t stride;
};

// Draws across = from.y + slope * (along - from.x), one run of samples for each step along.
void clear_band(uint16_t* data, Axis along, Axis across, FoPointF from, float slope) {
  constexpr int32_t kThickness = 5;
  constexpr int kShift = 16;
  const auto to_q16 = [](float value) {
    return platform::trunc_to<int64_t>(value * (1 << kShift));
  };
  const float intercept = from.y - from.x * slope;
  std::optional<int64_t> position;
  for (int32_t i = 0; i < along.samples; ++i) {
    const float exact = intercept + slope * static_cast<float>(i);
    const bool inside = exact > -1 && exact < static_cast<float>(across.samples);
    if (!inside) continue;
    position = position ? *position + to_q16(slope) : to_q16(exact);
    const int64_t first = std::max<int64_t>((*position >> kShift) - kThickness / 2, 0);
    const int64_t end = std::min<int64_t>(first + kThickness, across.samples - 1);
    for (int64_t j = first; j < end; ++j) data[i * along.stride + j * across.stride] = 0;
  }
}

}  // namespace

int32_t draw_thick_line(FoGrayPlane16* plane, float x0, float y0, float x1, float y1) {
  const Axis x{plane->width, 1};
  const Axis y{plane->height, plane->width};
  const float dx = x0 - x1;
  const float dy = y0 - y1;
  if (std::abs(dx) > std::abs(dy)) {
    clear_band(plane->data, x, y, {x0, y0}, dy / dx + 1e-7F);
  } else if (dy != 0) {
    clear_band(plane->data, y, x, {y0, x0}, dx / dy + 1e-6F);
  }
  return 0;
}

int32_t draw_quad_outline(FoGrayPlane16* plane, const FoPointF* corners) {
  constexpr int32_t kCorners = 4;
  if (plane == nullptr || plane->data == nullptr) return 1;
  for (int32_t i = 0; i < kCorners; ++i) {
    const FoPointF next = corners[(i + 1) % kCorners];
    draw_thick_line(plane, corners[i].x, corners[i].y, next.x, next.y);
  }
  return 0;
}

}  // namespace outline

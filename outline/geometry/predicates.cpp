#include "outline/geometry/predicates.h"

#include <algorithm>
#include <cmath>

namespace outline {
namespace {

float cross(FoPointF a, FoPointF b) { return a.x * b.y - a.y * b.x; }

}  // namespace

int32_t get_side_of_line(FoPointF p1, FoPointF p2, double x, double y) {
  const auto toward = [x, y](FoPointF p) {
    return FoPointF{static_cast<float>(p.x - x), static_cast<float>(p.y - y)};
  };
  const float side = cross(toward(p1), toward(p2));
  return (side > 0) - (side < 0);
}

int32_t is_not_collinear(FoPointF p1, FoPointF p2, FoPointF p) {
  return cross(p1 - p, p2 - p) != 0;
}

int32_t are_not_collinear(FoPointF p1, FoPointF p2, FoPointF p3, FoPointF p4) {
  return is_not_collinear(p3, p4, p1) && is_not_collinear(p1, p2, p3);
}

int32_t are_inside_x_span(FoPointF p1, FoPointF p2, FoPointF p3, FoPointF p4) {
  const auto inside = [&](float x) { return x > std::min(p1.x, p2.x) && x < std::max(p1.x, p2.x); };
  return inside(p3.x) && inside(p4.x);
}

int32_t same_side_of_line(int32_t height, FoPointF* on_line, FoPointF p1, FoPointF p2, FoPointF p3,
                          FoPointF p4) {
  constexpr double kMinRun = 1e-8;
  if (std::abs(p1.x - p2.x) < kMinRun) return -1;
  const auto flip = [h = static_cast<float>(height)](float y) { return h - y; };
  const float slope = (flip(p2.y) - flip(p1.y)) / (p2.x - p1.x);
  const float intercept = flip(p1.y) - p1.x * slope;
  const auto line_at = [&](FoPointF p) { return slope * p.x + intercept; };
  on_line->y = flip(line_at(p3));
  return (line_at(p3) - flip(p3.y)) * (line_at(p4) - flip(p4.y)) > 0;
}

}  // namespace outline

// Tests on points and lines in the plane. They compare exactly, with no tolerance.
#pragma once

#include <cstdint>

#include "outline/geometry/points.h"

namespace outline {

// The sign (1, 0 or -1) of the cross product of p1 - (x, y) and p2 - (x, y).
int32_t get_side_of_line(FoPointF p1, FoPointF p2, double x, double y);

int32_t is_not_collinear(FoPointF p1, FoPointF p2, FoPointF p);

// 1 when neither p4 nor p2 lies on the line through p1 and p3.
int32_t are_not_collinear(FoPointF p1, FoPointF p2, FoPointF p3, FoPointF p4);

// 1 when p3.x and p4.x both lie strictly between p1.x and p2.x.
int32_t are_inside_x_span(FoPointF p1, FoPointF p2, FoPointF p3, FoPointF p4);

// 1 when p3 and p4 lie strictly on one side of the line through p1 and p2, in an image `height`
// rows high; on_line->y receives the line's y at p3.x. Returns -1 for a vertical line.
int32_t same_side_of_line(int32_t height, FoPointF* on_line, FoPointF p1, FoPointF p2, FoPointF p3,
                          FoPointF p4);

}  // namespace outline

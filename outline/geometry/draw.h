// Clears bands five samples thick in a 16-bit plane. A band follows the whole line through its two
// points, from edge to edge, and never widens into the last column or row.
#pragma once

#include <cstdint>

#include "outline/geometry/plane.h"
#include "outline/geometry/points.h"

namespace outline {

// Equal or non-finite points draw nothing. Returns 0.
int32_t draw_thick_line(FoGrayPlane16* plane, float x0, float y0, float x1, float y1);

// The lines through the sides of four `corners`. Returns 1 for a null plane or one without data.
int32_t draw_quad_outline(FoGrayPlane16* plane, const FoPointF* corners);

}  // namespace outline

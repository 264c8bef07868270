// Turns a gray plane into the two planes that every descriptor reads. Both values come from
// integer tables and must stay exact: the trained regressors depend on them.
#pragma once

#include "outline/geometry/plane.h"

namespace outline {

using FoGradientPlane = FoGrayPlane16;

// From central differences, writes
//   magnitude:   the gradient's length in quarters of a gray level, 0 to 1442;
//   orientation: its direction in whole degrees from +x towards +y (down), 0 to 359.
// Border samples are 0. The three planes have one size.
void compute_gradient_maps(const FoGrayPlane& source, const FoGradientPlane& magnitude,
                           const FoGradientPlane& orientation);

}  // namespace outline

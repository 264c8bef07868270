// Repairs of shapes that no face can have, made in place on an upright shape in pixels of the
// 200 x 200 face. A layout that an operation does not know is left alone; the result is always 0.
#pragma once

#include <cstdint>

#include "outline/geometry/points.h"

namespace outline {

// Merges facing inner-lip points that have crossed or nearly touch (20, 41, 51, 95 or 103 points).
// The head's pitch, in degrees, matters for the 20-point lips only.
int32_t fix_lip_crossing(FoPointF* points, int32_t n, float pitch = 0);

// Pulls a side of the contour back when it has crossed the nose and mouth (33, 41 or 51 points).
int32_t fix_contour_crossing(FoPointF* points, int32_t n);

// Acts when a corner of the 20 `lips` lies more than `margin` outside the 13 points of the lower
// `contour`. If `second_lips` is outside as well, that half of the lips is pulled onto
// `reference_mouth` (ten points, of which the last six are the core shape's mouth); otherwise
// *fallback becomes 1, asking the caller to use `second_lips`. Of the 20 `outside` flags those of
// outside points become 1, or all become 0 when there is nothing to do.
int32_t fix_lips_outside_contour(FoPointF* lips, const FoPointF* reference_mouth,
                                 const FoPointF* second_lips, const FoPointF* contour,
                                 int32_t* outside, int32_t* fallback, float margin);

// The mean distance between two 41-point shapes in pixels of `mean_shape`, once size and position
// are taken out. The first `fit_count` points of `previous` place them in the mean shape's frame.
int32_t measure_shape41_motion(const FoPointF* mean_shape, const FoPointF* previous,
                               const FoPointF* current, int32_t fit_count, float* motion);

}  // namespace outline

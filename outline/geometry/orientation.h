// A face's roll is taken out in two steps: a quarter turn, which loses nothing, and a rotation by
// the remaining angle, of at most 45 degrees for a roll below 360.
#pragma once

#include <cstdint>

#include "outline/geometry/points.h"

namespace outline {

// The turn of the caller's image that makes the face upright.
enum FoOrientation : int32_t {
  kUpright = 1,
  kTurnClockwise = 2,
  kTurnCounterClockwise = 3,
  kTurnHalf = 4,
};

// Splits a roll in whole degrees into a turn and the degrees that remain: -44 to 45 for angles
// below 360, and from 360 on the angle less 360, however large. Returns 2 and writes nothing for
// a negative angle.
int32_t get_orientation_code(int32_t angle, FoOrientation* code, int32_t* residual);

// Maps points of the upright width x height image back into the caller's, undoing the turn that
// rotate_gray_90 makes: pixel (x, y) of the turned image goes back to the pixel it came from. The
// destination comes first and may be the source. Returns 2 for a null array, n < 1, kUpright or an
// unknown code.
int32_t unrotate_points(FoPointF* dst, const FoPointF* src, int32_t n, int32_t width,
                        int32_t height, FoOrientation code);

// The angle of the line from the left to the right eye in radians, positive when the right one is
// lower; 0 unless n is 5, 26, 29, 41, 95 or 103. Returns -2 for a null `roll`, and -1 with a roll
// of 0 for null points or n < 1.
int32_t get_eye_roll(const FoPointF* points, int32_t n, float* roll);

}  // namespace outline

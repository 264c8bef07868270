// Cuts the window around a face straight into the normface network's small input.
//
// The networks are trained on this crop's habits, so they must stay: the last row and column that
// the frame could fill are left empty, and in a YUV frame whatever is left empty comes out green.
#pragma once

#include <cstdint>

#include "qel_outline.h"

namespace outline {

// Widens the box by `margin` times its width on every side, writes that window to crop[0..3] and
// samples it into `dst`, a B, G, R image with even sides: B, G, R frames by a 3 x 3 mean, NV12,
// NV21 and YV12 at the nearest pixel. The failures are:
//   FO_STATUS_FAILED            no memory for the temporary image;
//   FO_STATUS_INVALID_ARGUMENT  a malformed frame, or a window that is empty or exceeds int32;
//   FO_STATUS_UNSUPPORTED       any other format.
// `dst` is black after each of them.
int32_t normface_crop_resize(qelImage* dst, const qelImage* frame, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t* crop, float margin);

}  // namespace outline

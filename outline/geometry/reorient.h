// Quarter turns and mirrors: pixels change places and keep their values.
#pragma once

#include <cstdint>

#include "outline/geometry/frame.h"
#include "outline/geometry/orientation.h"

namespace outline {

// Turns src into dst, another buffer. Quarter turns need squares of one size, the half turn equal
// pixel counts; other sizes, kUpright and unknown codes return 2 and write nothing.
int32_t rotate_gray_90(FoGrayPlane* dst, const FoGrayPlane* src, FoOrientation code);

// The same for packed B, G, R images, except that the result is always 0.
int32_t rotate_bgr_90(qelImage* dst, const qelImage* src, FoOrientation code);

// Mirrors pixels of `channels` bytes left to right; dst may be src. `index_map` is null or has
// columns * channels entries, which receive the source byte of each byte of a row.
void mirror_image_horizontal(int32_t* index_map, const uint8_t* src, int32_t src_stride,
                             uint8_t* dst, int32_t dst_stride, int32_t rows, int32_t columns,
                             int32_t channels);

}  // namespace outline

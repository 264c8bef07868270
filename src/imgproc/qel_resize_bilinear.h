// Bilinear kernels for gray and NV21 images. Exact factors of 2 and 4 go to the scalers of
// qel_scale.h, whose bands are shifted: split the rows at even numbers, and every row is still
// written once. At other sizes NV21 chroma is not interpolated but taken from the nearest pair.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

qelStatus qelResizeGrayBilinear(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
// All four sizes must be even.
qelStatus qelResizeNv21Bilinear(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);

// The same with luma truncated, not rounded. The gray one refuses a band of fewer than two rows.
qelStatus qelResizeGrayBilinearPairs(const qelImage* src, qelImage* dst, uint32_t first,
                                     uint32_t end);
qelStatus qelResizeNv21BilinearPairs(const qelImage* src, qelImage* dst, uint32_t first,
                                     uint32_t end);

// Scalers for exact factors of 2 and 4, which need no coefficient table. Both pointers name the
// band's first row; `width` and `rows` measure the source.
//
// An enlargement makes the rows that lie between the centres of two source rows, so inside the
// image its band is shifted: at 2x one row up (and it reads the row above the band), at 4x two rows
// down (and it reads the row below). `top` and `bottom` say where the band meets the image's edge.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

void qelScaleDown2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                    int32_t src_pitch, int32_t dst_pitch);
// Rounds twice: it is the 2x reduction of the 2x reduction.
void qelScaleDown4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                    int32_t src_pitch, int32_t dst_pitch);
void qelScaleUp2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t src_pitch,
                  int32_t dst_pitch, bool top, bool bottom);
void qelScaleUp4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t src_pitch,
                  int32_t dst_pitch, bool top, bool bottom);

// For planes of V, U pairs. The reductions take `width` in bytes, the enlargements in pairs.
void qelChromaDown2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                     int32_t src_pitch, int32_t dst_pitch);
void qelChromaDown4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                     int32_t src_pitch, int32_t dst_pitch);
qelStatus qelChromaUp2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                        int32_t src_pitch, int32_t dst_pitch, bool top, bool bottom);
qelStatus qelChromaUp4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                        int32_t src_pitch, int32_t dst_pitch, bool top, bool bottom);

// Odd bytes go to `u` and even bytes to `v`, in rows of `width` bytes without padding.
void qelSplitChroma(const uint8_t* src, int32_t src_pitch, int32_t width, int32_t rows, uint8_t* u,
                    uint8_t* v);
// The two enlarged rows between two source rows, with the weights 9, 3, 3, 1. This is the chroma
// rule; luma cascades rounded averages instead.
void qelUp2xRows(uint8_t* upper_out, uint8_t* lower_out, const uint8_t* upper, const uint8_t* lower,
                 int32_t width);

namespace qel {

inline bool is_scaled(const qelImage& small, const qelImage& large, int64_t factor) {
  return large.width == factor * small.width && large.height == factor * small.height;
}

// Row `phase` (0 to 3) of the four between two source rows. `Sample` is uint8_t or int16_t.
template <typename Sample>
void enlarge_row_4x(Sample* dst, const Sample* upper, const Sample* lower, int32_t width,
                    int phase);

}  // namespace qel

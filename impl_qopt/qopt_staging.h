// Staged input: 16-bit values with the zero point removed and the padding written out as zeros,
// so that the inner loops have no correction terms and no border tests.
#pragma once

#include <algorithm>

#include "impl_qopt/qopt_conv_layer.h"

namespace MRAX {

// Tiles load whole vectors, so every staged area is followed by this many values. They may hold
// anything, but no other task may write them.
inline constexpr int kStagedSlack = 16;

// staged[i] = codes[i] - zero.
void stage_codes(const uint8_t* codes, ptrdiff_t count, uint8_t zero, int16_t* staged);

// Stages rows `first` to `first + count - 1` of the padded image, padded_row_size() values each.
void stage_rows(const ConvLayer& layer, int first, int count, int16_t* staged);

// How a row of the padded image divides, in pixels.
struct PaddedRow {
  explicit PaddedRow(const ConvShape& shape)
      : left(std::min(shape.pad_left, shape.padded_w())),
        real(std::min(shape.in_w, shape.padded_w() - left)),
        right(shape.padded_w() - left - real) {}

  int left, real, right;
};

// Lists where the windows of `count` neighbouring output pixels start, `step` values apart.
template <typename Value>
void list_windows(const Value* first, ptrdiff_t step, int count, const Value** windows) {
#pragma GCC unroll 8
  for (int i = 0; i < count; ++i) windows[i] = first + i * step;
}

// The same for every output pixel, in a whole padded image whose pixels are `pixel_size` values.
template <typename Value>
void list_image_windows(const ConvShape shape, const Value* image, ptrdiff_t pixel_size,
                        const Value** windows) {
  const ptrdiff_t row_step = pixel_size * shape.padded_w() * shape.stride_h;
  for (int y = 0; y < shape.out_h; ++y, windows += shape.out_w)
    list_windows(image + y * row_step, pixel_size * shape.stride_w, shape.out_w, windows);
}

}  // namespace MRAX

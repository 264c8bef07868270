// A uint8 convolution as its arithmetic sees it: sizes, bytes and zero points, with no engine
// types. All images are NHWC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "impl_qopt/qopt_requantize.h"

namespace MRAX {

// Output channels are computed in blocks of this many.
inline constexpr int kBlockChannels = 8;

constexpr int blocks_of(int channels) { return (channels + kBlockChannels - 1) / kBlockChannels; }

struct ConvShape {
  int in_h = 0, in_w = 0, in_c = 0;
  int out_h = 0, out_w = 0, out_c = 0;
  int kernel_h = 1, kernel_w = 1;
  int stride_h = 1, stride_w = 1;
  int pad_top = 0, pad_left = 0;

  // The extent that the windows cover, from the top left corner of the padding. Whatever of it
  // lies outside the image is padding, so the bottom and right pads need no fields.
  int padded_h() const { return (out_h - 1) * stride_h + kernel_h; }
  int padded_w() const { return (out_w - 1) * stride_w + kernel_w; }

  int out_pixels() const { return out_h * out_w; }
  int taps() const { return kernel_h * kernel_w; }
  int depth() const { return taps() * in_c; }  // weights to an output channel, unless depthwise
  ptrdiff_t in_row_size() const { return ptrdiff_t{in_w} * in_c; }
  ptrdiff_t out_row_size() const { return ptrdiff_t{out_w} * out_c; }
  ptrdiff_t padded_row_size() const { return ptrdiff_t{padded_w()} * in_c; }
};

// One batch item of a layer. No extent is zero.
struct ConvLayer : ConvShape {
  const uint8_t* input = nullptr;
  uint8_t* output = nullptr;
  const uint8_t* weights = nullptr;  // [out_c][kernel_h][kernel_w][in_c]; depthwise [tap][in_c]
  const int32_t* bias = nullptr;     // optional
  uint8_t input_zero = 0;
  uint8_t weight_zero = 0;
  Requantization scale;

  // Row y of the padded image: its first real pixel, or null if it is all padding.
  const uint8_t* padded_row(int y) const {
    y -= pad_top;
    return y >= 0 && y < in_h ? input + y * in_row_size() : nullptr;
  }
};

}  // namespace MRAX

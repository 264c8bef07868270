// The xzp arithmetic: products of bytes, with the zero points brought in afterwards.
//
//   sum (x - zx) (w - zw)  =  sum x' w'  +  (128 - zw) sum x  +  a constant of the output channel
//
// where w' = w - 128, and x' is x - 128 or x - 127. The middle term is one number for each output
// pixel; the constant is stored with the packed weights.
//
// Byte products are added two at a time in 16 bits before they are widened, which makes three
// instructions for sixteen of them. A plain sum of two could reach 32768, so every other pair of
// input channels is stored negated, as 127 - x, and its product subtracted: that always fits.
#pragma once

#include "impl_qopt/qopt_conv_layer.h"
#include "impl_qopt/qopt_tile.h"

namespace MRAX {

// Bytes of one pixel in this form: its channels, filled up to whole groups of eight.
constexpr ptrdiff_t xzp_pixel_size(const ConvShape& shape) { return (shape.in_c + 7) / 8 * 8; }

// A packed kernel holds, for each block of output channels, their eight int32 constants and then,
// for each tap and each pair of input channels, the eight pairs of w'. These are its bytes.
size_t xzp_kernel_size(const ConvShape& shape);

void qopt_xzp_pack_kernel(const ConvLayer& layer, int8_t* packed);

// Converts `count` consecutive input pixels, and gives each one's (128 - zw) sum x.
void xzp_convert_pixels(const ConvLayer& layer, const uint8_t* pixels, int count, int8_t* converted,
                        int32_t* terms);

// The same for pixels of padding, whose every channel is zx.
void xzp_fill_padding(const ConvLayer& layer, int count, int8_t* converted, int32_t* terms);

// Computes a run of output pixels. Pixel i's window starts at windows[i] in converted input whose
// rows are padded_w() pixels apart, and terms[i] is the total of the terms of that window's pixels.
void xzp_convolve_windows(const ConvLayer& layer, const int8_t* packed,
                          const int8_t* const* windows, const int32_t* terms, TileOutput output);

}  // namespace MRAX

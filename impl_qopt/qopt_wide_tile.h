// The widening arithmetic: staged 16-bit input times 16-bit weights, summed in 32 bits.
//
// One instruction multiplies four output channels' weights by one input value, taken as a lane.
// A row of a window is a run of kernel_w * in_c consecutive staged values, so the tile sees neither
// kernel width nor channel count, and its pixels need not be neighbours.
#pragma once

#include "impl_qopt/qopt_conv_layer.h"
#include "impl_qopt/qopt_tile.h"

namespace MRAX {

// A packed filter holds, for each block of output channels, their eight int32 biases and then, for
// each position of the window, their eight weights minus the zero point. This is its length.
size_t packed_filter_size(const ConvShape& shape);

void pack_conv_weights_block8_u8(const ConvLayer& layer, int16_t* packed);

// The same for a kernel of four taps or more over whole groups of four input channels.
void pack_conv_weights_block8_c4_u8(const ConvLayer& layer, int16_t* packed);

// Computes a run of output pixels. Pixel i's window starts at windows[i] in staged input whose
// rows are padded_row_size() values apart.
void convolve_windows(const ConvLayer& layer, const int16_t* packed, const int16_t* const* windows,
                      TileOutput output);

// Computes channels `first` to `end` - 1 of one pixel from its depth() staged values. A weight
// that is used once is not worth packing: these are read where they lie.
void convolve_one_window(const ConvLayer& layer, const int16_t* window, int first, int end,
                         uint8_t* pixel);

// Computes rows `first` to `end` - 1 of a 3 x 3 layer of stride 1 from three channels to three,
// whose width is a multiple of 8. `weights` are its 81 weights, staged. The lanes hold pixels here,
// as three channels would fill too few.
void convolve_3x3_ch3_ch3(const ConvLayer& layer, const int16_t* weights, const int16_t* image,
                          int first, int end);

}  // namespace MRAX

// What the convolution tiles share: the walk over pixels and channel blocks, and the first steps
// of packing a block of weights.
#pragma once

#include <algorithm>
#include <cstring>

#include "impl_qopt/qopt_conv_layer.h"

namespace MRAX {

// Where a run of output pixels goes.
struct TileOutput {
  uint8_t* first_pixel;
  int pixels;
};

namespace tile_detail {

template <int kPixels, typename Tile>
[[gnu::noinline]] int sweep_groups(const Tile tile, const ConvLayer& layer, TileOutput output,
                                   int pixel) {
  // Read anew by each tile: a copy would hold three registers through the inner loop.
  const Requantization& scale = layer.scale;
  const int channels = layer.out_c;
  for (; pixel + kPixels <= output.pixels; pixel += kPixels) {
    uint8_t* out = output.first_pixel + ptrdiff_t{pixel} * channels;
    auto block = tile.first_block();
    int left = channels;
    for (; left > 4; left -= kBlockChannels, out += kBlockChannels)
      store_codes(requantize(tile.template sums<kPixels, 2>(pixel, block), scale), left, out,
                  channels);
    if (left > 0)
      store_codes(requantize(tile.template sums<kPixels, 1>(pixel, block), scale), left, out,
                  channels);
  }
  return pixel;
}

}  // namespace tile_detail

// Computes every channel of a run of pixels, in tiles of 8, 4 or 1 pixels by 8 or 4 channels.
// `tile.sums<kPixels, kQuads>(pixel, block)` gives the sums of one and moves `block`, a cursor in
// the packed weights that starts at `tile.first_block()`, on to the next block.
template <typename Tile>
void sweep_tiles(const Tile& tile, const ConvLayer& layer, TileOutput output) {
  int pixel = 0;
  if (output.pixels >= 8) pixel = tile_detail::sweep_groups<8>(tile, layer, output, pixel);
  if (output.pixels - pixel >= 4) pixel = tile_detail::sweep_groups<4>(tile, layer, output, pixel);
  if (pixel < output.pixels) tile_detail::sweep_groups<1>(tile, layer, output, pixel);
}

// The weights of the block of output channels that starts at `channel`. Lanes past the last
// channel repeat it; their results are never stored.
struct BlockRows {
  BlockRows(const ConvLayer& layer, int channel) {
    const ptrdiff_t depth = layer.depth();
#pragma GCC unroll 8
    for (int lane = 0; lane < kBlockChannels; ++lane)
      rows[lane] = layer.weights + std::min(channel + lane, layer.out_c - 1) * depth;
  }

  const uint8_t* rows[kBlockChannels];
};

// The bias of the same block; zero where there is none.
inline TileSums<1, 2> block_bias(const ConvLayer& layer, int channel) {
  if (layer.bias && layer.out_c - channel >= kBlockChannels)
    return {{{vld1q_s32(layer.bias + channel), vld1q_s32(layer.bias + channel + 4)}}};
  int32_t lanes[kBlockChannels] = {};
  if (layer.bias) std::memcpy(lanes, layer.bias + channel, (layer.out_c - channel) * sizeof *lanes);
  return {{{vld1q_s32(lanes), vld1q_s32(lanes + 4)}}};
}

// Bytes `first` to `size` - 1 of a row, fewer than eight, followed by zeros. Reads only the row.
[[gnu::always_inline]] inline uint8x8_t load_row_end(const uint8_t* row, int first, int size) {
  uint64_t bytes = 0;
  if (size >= 8) {
    std::memcpy(&bytes, row + size - 8, 8);
    bytes >>= 8 * (first + 8 - size);
  } else {
    for (int i = size - 1; i >= first; --i) bytes = bytes << 8 | row[i];
  }
  return vcreate_u8(bytes);
}

// Tiles keep their offsets in bytes, which is what a load can add to its address for free.
inline constexpr ptrdiff_t kValueSize = sizeof(int16_t);

inline const int16_t* at_byte(const int16_t* values, ptrdiff_t offset) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(values) + offset);
}

// Codes minus their zero point.
[[gnu::always_inline]] inline int16x8_t centred(uint8x8_t codes, uint8x8_t zero) {
  return vreinterpretq_s16_u16(vsubl_u8(codes, zero));
}
[[gnu::always_inline]] inline int16x8_t centred_low(uint8x16_t codes, uint8x16_t zero) {
  return centred(vget_low_u8(codes), vget_low_u8(zero));
}
[[gnu::always_inline]] inline int16x8_t centred_high(uint8x16_t codes, uint8x16_t zero) {
  return vreinterpretq_s16_u16(vsubl_high_u8(codes, zero));
}

// Adds the eight products of `a` and `b` to two quads.
[[gnu::always_inline]] inline void multiply_add(int32x4_t (&quads)[2], int16x8_t a, int16x8_t b) {
  quads[0] = vmlal_s16(quads[0], vget_low_s16(a), vget_low_s16(b));
  quads[1] = vmlal_high_s16(quads[1], a, b);
}

}  // namespace MRAX

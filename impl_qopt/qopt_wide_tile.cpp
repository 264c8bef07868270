/*
 * Convolves staged 16-bit input with 8-bit weights, mostly eight output channels side by side. The
 * packing functions lay out biases and centred weights in the order in which WideTile reads them,
 * and convolve_windows sweeps that tile over the output. convolve_one_window needs no packing:
 * dot_block reads the layer's own weights. convolve_3x3_ch3_ch3 holds its whole filter in
 * registers and sums eight pixels at a time. All three requantize their 32-bit sums into codes.
 */
#include "impl_qopt/qopt_wide_tile.h"

#include <utility>

namespace MRAX {
namespace {

// The int16 places that a block's biases take.
constexpr int kBiasSize = 2 * kBlockChannels;

// Transposes the 8 x 8 bytes of the low halves, and those of the high halves.
[[gnu::always_inline]] inline void transpose_halves(uint8x16_t (&v)[8]) {
#pragma GCC unroll 4
  // Interleaves bytes, then pairs, then fours. Afterwards v[i] holds byte i of all eight rows in
  // its low half and byte 8 + i in its high half, so each half is one position across the
  // channels.
  for (int i : {0, 2, 4, 6}) {
    const uint8x16_t a = v[i], b = v[i + 1];
    v[i] = vtrn1q_u8(a, b);
    v[i + 1] = vtrn2q_u8(a, b);
  }
#pragma GCC unroll 4
  for (int i : {0, 1, 4, 5}) {
    const uint16x8_t a = vreinterpretq_u16_u8(v[i]), b = vreinterpretq_u16_u8(v[i + 2]);
    v[i] = vreinterpretq_u8_u16(vtrn1q_u16(a, b));
    v[i + 2] = vreinterpretq_u8_u16(vtrn2q_u16(a, b));
  }
#pragma GCC unroll 4
  for (int i : {0, 1, 2, 3}) {
    const uint32x4_t a = vreinterpretq_u32_u8(v[i]), b = vreinterpretq_u32_u8(v[i + 4]);
    v[i] = vreinterpretq_u8_u32(vtrn1q_u32(a, b));
    v[i + 4] = vreinterpretq_u8_u32(vtrn2q_u32(a, b));
  }
}

// Packs sixteen positions at a time; depth >= 16.
void pack_deep_block(const ConvLayer& layer, int channel, int16_t* packed) {
  const BlockRows block(layer, channel);
  const ptrdiff_t depth = layer.depth();
  const uint8x16_t zeros = vdupq_n_u8(layer.weight_zero);
  // Position k is stored at k * 8, one value a channel. At a depth of 20 the steps start at 0 and
  // 4, and positions 4 to 15 are written twice with the same values.
  for (ptrdiff_t next = 0; next < depth; next += 16) {
    const ptrdiff_t k = std::min(next, depth - 16);  // the last step overlaps the one before it
    uint8x16_t v[kBlockChannels];
#pragma GCC unroll 8
    for (int lane = 0; lane < kBlockChannels; ++lane) v[lane] = vld1q_u8(block.rows[lane] + k);
    transpose_halves(v);
    int16_t* to = packed + k * kBlockChannels;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) vst1q_s16(to + i * kBlockChannels, centred_low(v[i], zeros));
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) vst1q_s16(to + (8 + i) * kBlockChannels, centred_high(v[i], zeros));
  }
}

// Packs fewer than sixteen positions in one transpose: the first eight in the low halves and, for
// eight or more, the last eight in the high halves. Below eight, the eight bytes from a row's
// start run into the rows after it, but not past the filter's end.
void pack_shallow_block(const ConvLayer& layer, int channel, int16_t* packed) {
  const BlockRows block(layer, channel);
  const int depth = layer.depth();
  const uint8_t* const filter_end = layer.weights + ptrdiff_t{layer.out_c} * depth;
  const uint8x16_t zeros = vdupq_n_u8(layer.weight_zero);
  uint8x16_t v[kBlockChannels];
#pragma GCC unroll 8
  for (int lane = 0; lane < kBlockChannels; ++lane) {
    const uint8_t* row = block.rows[lane];
    if (depth >= 8) {
      v[lane] = vcombine_u8(vld1_u8(row), vld1_u8(row + depth - 8));
    } else {
      // With a depth of 5 and 8 channels the filter has 40 bytes. Row 6 starts at 30 and can load
      // eight; row 7 starts at 35 with 5 left, so load_row_end gathers them.
      v[lane] = vcombine_u8(filter_end - row >= 8 ? vld1_u8(row) : load_row_end(row, 0, depth),
                            vget_low_u8(zeros));
    }
  }
  transpose_halves(v);
#pragma GCC unroll 8
  for (int i = 0; i < std::min(depth, 8); ++i)
    vst1q_s16(packed + i * kBlockChannels, centred_low(v[i], zeros));
  if (depth <= 8) return;
  int16_t* to = packed + (depth - 8) * kBlockChannels;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) vst1q_s16(to + i * kBlockChannels, centred_high(v[i], zeros));
}

void pack_any_block(const ConvLayer& layer, int channel, int16_t* packed) {
  if (layer.depth() >= 16) return pack_deep_block(layer, channel, packed);
  pack_shallow_block(layer, channel, packed);
}

// A block is eight 32-bit biases in 16 places, then depth * 8 weights. A last block with fewer
// channels keeps the full size, so the tile's cursor moves by the same amount.
template <auto kPackBlock>
void pack_filter(const ConvLayer& layer, int16_t* packed) {
  const ptrdiff_t depth = layer.depth();
  for (int channel = 0; channel < layer.out_c; channel += kBlockChannels) {
    const TileSums<1, 2> bias = block_bias(layer, channel);
    std::memcpy(packed, &bias, sizeof bias);
    kPackBlock(layer, channel, packed + kBiasSize);
    packed += kBiasSize + depth * kBlockChannels;
  }
}

struct WideTile {
  const int16_t* packed;
  const int16_t* const* windows;
  ptrdiff_t run;         // values in a row of a window
  ptrdiff_t row_stride;  // bytes from one such row to the next
  ptrdiff_t rows_end;    // row_stride * kernel_h

  const int16_t* first_block() const { return packed; }

  // Multiplies value kLane of each pixel by that position's weights for eight channels, or for the
  // first four when kQuads is 1. One load of weights serves all the pixels.
  template <int kLane, int kPixels, int kQuads>
  [[gnu::always_inline]] static void add_position(TileSums<kPixels, kQuads>& sums,
                                                  const int16x8_t (&values)[kPixels],
                                                  const int16_t* weights) {
    const int16x8_t w = vld1q_s16(weights + kLane * kBlockChannels);
#pragma GCC unroll 8
    for (int p = 0; p < kPixels; ++p) {
      int32x4_t(&quads)[kQuads] = sums.quads[p];
      quads[0] = vmlal_laneq_s16(quads[0], vget_low_s16(w), values[p], kLane);
      if constexpr (kQuads == 2) quads[1] = vmlal_high_laneq_s16(quads[1], w, values[p], kLane);
    }
  }

  // Adds `count` (1 to 8) positions, from byte `offset` of each window on.
  template <int kPixels, int kQuads, int... kLanes>
  [[gnu::always_inline]] static void add_positions(TileSums<kPixels, kQuads>& sums,
                                                   const int16_t* const (&starts)[kPixels],
                                                   ptrdiff_t offset, const int16_t* weights,
                                                   ptrdiff_t count,
                                                   std::integer_sequence<int, kLanes...>) {
    int16x8_t values[kPixels];
#pragma GCC unroll 8
    // Loads eight values whatever the count, so up to seven past the window's row are read; at the
    // end of the staged area they fall in its slack. The fold below stops at the first false test:
    // a count of 3 adds lanes 0, 1 and 2.
    for (int p = 0; p < kPixels; ++p) values[p] = vld1q_s16(at_byte(starts[p], offset));
    (void)((add_position<kLanes>(sums, values, weights), kLanes + 1 < count) && ...);
  }

  // Starts each pixel from the block's biases and leaves `weights` at the next block. The cursor
  // passes all eight lanes of a position even when kQuads is 1, as the packed layout is the same.
  template <int kPixels, int kQuads>
  [[gnu::always_inline]] TileSums<kPixels, kQuads> sums(int pixel, const int16_t*& weights) const {
    TileSums<kPixels, kQuads> sums;
    const int16_t* starts[kPixels];
#pragma GCC unroll 8
    for (int p = 0; p < kPixels; ++p) {
      starts[p] = windows[pixel + p];
#pragma GCC unroll 2
      for (int q = 0; q < kQuads; ++q)
        sums.quads[p][q] = vreinterpretq_s32_s16(vld1q_s16(weights + 8 * q));
    }
    weights += kBiasSize;

    // For a kernel 3 wide over 3 channels, run is 9, so whole is 16 bytes and rest is 1.
    const ptrdiff_t rest = run & 7, whole = (run - rest) * kValueSize;
    ptrdiff_t row = 0;
    do {
      ptrdiff_t offset = row;
      for (const ptrdiff_t end = opaque(row + whole); offset != end; offset += 8 * kValueSize) {
        add_positions(sums, starts, offset, weights, 8, std::make_integer_sequence<int, 8>());
        weights += 8 * kBlockChannels;
      }
      if (rest != 0) {
        add_positions(sums, starts, offset, weights, rest, std::make_integer_sequence<int, 7>());
        weights += rest * kBlockChannels;
      }
      // The weights follow on without a gap, but the input moves down a padded row. The loop ends
      // on equality, so kernel_h must be at least 1.
      row += row_stride;
    } while (row != rows_end);
    return sums;
  }
};

// Adds to each lane's partial sums the products of eight values with that lane's weights.
[[gnu::always_inline]] inline void add_products(int32x4_t& sum, int16x8_t values,
                                                int16x8_t weights) {
  sum =
      vmlal_high_s16(vmlal_s16(sum, vget_low_s16(values), vget_low_s16(weights)), values, weights);
}

// Sums eight channels over one window of depth() consecutive values. As the weights are in filter
// order, each channel gathers four partial sums along its own row.
TileSums<1, 2> dot_block(const ConvLayer& layer, const int16_t* window, int channel) {
  const BlockRows block(layer, channel);
  const int depth = layer.depth();
  const uint8x16_t zero = vdupq_n_u8(layer.weight_zero);
  int32x4_t partial[kBlockChannels];
#pragma GCC unroll 8
  for (int32x4_t& sum : partial) sum = vdupq_n_s32(0);

  ptrdiff_t k = 0;
  for (; k + 16 <= depth; k += 16) {
    const int16x8_t low = vld1q_s16(window + k), high = vld1q_s16(window + k + 8);
#pragma GCC unroll 8
    for (int lane = 0; lane < kBlockChannels; ++lane) {
      const uint8x16_t weights = vld1q_u8(block.rows[lane] + k);
      add_products(partial[lane], low, centred_low(weights, zero));
      add_products(partial[lane], high, centred_high(weights, zero));
    }
  }
  for (; k < depth; k += 8) {
    static constexpr int16_t kLanes[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int left = depth - static_cast<int>(k);
    const uint16x8_t inside = vcltq_s16(vld1q_s16(kLanes), vdupq_n_s16(static_cast<int16_t>(left)));
    // Clears the lanes past the depth; at a depth of 20, k is 16 and lanes 0 to 3 stay. Without
    // this they would add to the sums, because load_row_end fills up with byte 0, which centres to
    // minus the zero point.
    const int16x8_t values = vandq_s16(vld1q_s16(window + k), vreinterpretq_s16_u16(inside));
#pragma GCC unroll 8
    for (int lane = 0; lane < kBlockChannels; ++lane) {
      const uint8_t* row = block.rows[lane];
      const uint8x8_t weights = left >= 8 ? vld1_u8(row + k) : load_row_end(row, k, depth);
      add_products(partial[lane], values, centred(weights, vget_low_u8(zero)));
    }
  }

  TileSums<1, 2> sums = block_bias(layer, channel);
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    const int32x4_t* four = partial + 4 * q;
    // Two rounds of pairwise addition reduce four channels' partial sums to one lane each, in
    // channel order.
    const int32x4_t totals = vpaddq_s32(vpaddq_s32(four[0], four[1]), vpaddq_s32(four[2], four[3]));
    sums.quads[0][q] = vaddq_s32(sums.quads[0][q], totals);
  }
  return sums;
}

// The tile from three channels to three. Each "pixel" of its sums is an output channel, whose lanes
// are eight pixels, and all 81 weights stay in registers.
class PlanarTile {
 public:
  // Reads 88 values from `weights`, seven more than the filter has, and reads layer.bias without a
  // test, so it must not be null.
  PlanarTile(const ConvLayer& layer, const int16_t* weights) : row_size_(layer.padded_row_size()) {
#pragma GCC unroll 11
    for (ptrdiff_t i = 0; i < kVectors; ++i) weights_[i] = vld1q_s16(weights + 8 * i);
#pragma GCC unroll 3
    for (int channel = 0; channel < 3; ++channel) bias_[channel] = vdupq_n_s32(layer.bias[channel]);
  }

  template <int... kTaps>
  [[gnu::always_inline]] TileSums<3, 2> sums(const int16_t* window,
                                             std::integer_sequence<int, kTaps...>) const {
    TileSums<3, 2> sums = {{{bias_[0], bias_[0]}, {bias_[1], bias_[1]}, {bias_[2], bias_[2]}}};
    (add_tap<kTaps>(sums, window, std::make_integer_sequence<int, 9>()), ...);
    return sums;
  }

 private:
  static constexpr int kVectors = (81 + 7) / 8;

  // A pair is output channel * 3 + input channel.
  template <int kTap, int... kPairs>
  [[gnu::always_inline]] void add_tap(TileSums<3, 2>& sums, const int16_t* window,
                                      std::integer_sequence<int, kPairs...>) const {
    // Splits 24 values into three planes of eight neighbouring pixels. Tap 5 is row 1, column 2,
    // and loads from row_size_ + 6. Its pair 7, output 2 and input 1, takes weight 54 + 15 + 1 =
    // 70, lane 6 of weights_[8].
    const int16x8x3_t planes = vld3q_s16(window + kTap / 3 * row_size_ + kTap % 3 * 3);
    (add_plane<kPairs / 3 * 27 + kTap * 3 + kPairs % 3>(sums.quads[kPairs / 3],
                                                        planes.val[kPairs % 3]),
     ...);
  }

  template <int kWeight>
  [[gnu::always_inline]] void add_plane(int32x4_t (&quads)[2], int16x8_t plane) const {
    quads[0] = vmlal_laneq_s16(quads[0], vget_low_s16(plane), weights_[kWeight / 8], kWeight % 8);
    quads[1] = vmlal_high_laneq_s16(quads[1], plane, weights_[kWeight / 8], kWeight % 8);
  }

  int16x8_t weights_[kVectors];
  int32x4_t bias_[3];
  ptrdiff_t row_size_;
};

}  // namespace

// Counts int16 values, not bytes, and must agree with pack_filter: at a depth of 27 a block takes
// 16 + 216 = 232.
size_t packed_filter_size(const ConvShape& shape) {
  return blocks_of(shape.out_c) * (kBiasSize + size_t{kBlockChannels} * shape.depth());
}

void pack_conv_weights_block8_u8(const ConvLayer& layer, int16_t* packed) {
  pack_filter<pack_any_block>(layer, packed);
}

// Takes the deep path untested, so the depth must be at least 16. Below that, k would be negative
// and loads would start before the row.
void pack_conv_weights_block8_c4_u8(const ConvLayer& layer, int16_t* packed) {
  pack_filter<pack_deep_block>(layer, packed);
}

void convolve_windows(const ConvLayer& layer, const int16_t* packed, const int16_t* const* windows,
                      TileOutput output) {
  const ptrdiff_t row_stride = layer.padded_row_size() * kValueSize;
  const WideTile tile = {.packed = packed,
                         .windows = windows,
                         .run = ptrdiff_t{layer.kernel_w} * layer.in_c,
                         .row_stride = row_stride,
                         .rows_end = row_stride * layer.kernel_h};
  sweep_tiles(tile, layer, output);
}

void convolve_one_window(const ConvLayer& layer, const int16_t* window, int first, int end,
                         uint8_t* pixel) {
  // The last block may reach past `end`, so store_codes is told how many channels remain.
  for (int channel = first; channel < end; channel += kBlockChannels)
    store_codes(requantize(dot_block(layer, window, channel), layer.scale), end - channel,
                pixel + channel, 0);
}

// The weights must be in filter order with their zero point removed, since the sums hold no
// correction. Windows lie one pixel apart both ways, so both strides must be 1.
void convolve_3x3_ch3_ch3(const ConvLayer& layer, const int16_t* weights, const int16_t* image,
                          int first, int end) {
  const ptrdiff_t row_size = layer.padded_row_size();
  const Requantization scale = layer.scale;
  const int width = layer.out_w;
  const PlanarTile tile(layer, weights);
  uint8_t* out = layer.output + first * layer.out_row_size();
  for (int y = first; y < end; ++y) {
    const int16_t* window = image + y * row_size;
    // Each step writes eight whole pixels and `out` is not set anew for a row, so out_w must be a
    // multiple of 8.
    for (int x = 0; x < width; x += 8, window += 8 * 3, out += 8 * 3) {
      const TileCodes<3> planes =
          requantize(tile.sums(window, std::make_integer_sequence<int, 9>()), scale);
      vst3_u8(out, (uint8x8x3_t{{planes.pixels[0], planes.pixels[1], planes.pixels[2]}}));
    }
  }
}

}  // namespace MRAX

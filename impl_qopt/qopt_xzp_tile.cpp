/*
 * Computes quantised convolutions from byte products, in blocks of eight output channels. Packing
 * lays the weights out in the order in which the tile reads them, and folds bias, padding products
 * and zero-point terms into one constant per output channel. Input pixels are converted to signed
 * bytes, or filled in as padding, and each yields a term. xzp_convolve_windows needs the results
 * of both steps, with the terms summed over each window, and hands XzpTile to sweep_tiles. Packing
 * uses the same add_pairs as the tile, so the constants cancel exactly what the tile adds.
 */
#include "impl_qopt/qopt_xzp_tile.h"

namespace MRAX {
namespace {

constexpr int kHeaderSize = kBlockChannels * sizeof(int32_t);
constexpr int kGroupSize = 8 * kBlockChannels;  // the weights of eight input channels

// An exclusive or with these bytes gives x - 128 for two channels, then 127 - x for two.
constexpr uint32_t kInputSigns = 0x7F7F8080;

// In memory the bytes run 80 80 7F 7F, so of every four channels the first two take 80 and the
// last two 7F. For x = 200 these give 72 and -73.
uint8x16_t input_signs() { return vreinterpretq_u8_u32(vdupq_n_u32(kInputSigns)); }

// Sums wrap around: their total is right even where a part of it does not fit.
int32_t wrapping_product(int32_t a, uint32_t b) { return static_cast<int32_t>(a * b); }

// What is left over when w - zw is written as w' + (128 - zw). It is 0 for a weight zero point of
// 128, and the terms then vanish.
int32_t term_factor(const ConvLayer& layer) { return 128 - layer.weight_zero; }

// One padding pixel's term: with weight_zero 120, three channels and input_zero 128 it is 8 * 384
// = 3072.
int32_t padding_term(const ConvLayer& layer) {
  return wrapping_product(term_factor(layer), static_cast<uint32_t>(layer.in_c) * layer.input_zero);
}

// Adds the products of four input channels. Each input vector repeats one pair of channels, and
// each weight vector holds that pair's weights for the eight output channels.
template <int kQuads>
[[gnu::always_inline]] inline void add_pairs(int32x4_t (&quads)[kQuads], int8x16_t plain,
                                             int8x16_t negated, const int8x16_t* weights) {
  // Each 16-bit lane gains a plain product and loses a negated one. The extremes are 16384 + 16256
  // = 32640 and its negative, so nothing overflows before vpadalq_s16 adds neighbouring lanes, the
  // two channels of a pair, to an output channel's sum.
  const int16x8_t low = vmull_s8(vget_low_s8(plain), vget_low_s8(weights[0]));
  quads[0] = vpadalq_s16(quads[0], vmlsl_s8(low, vget_low_s8(negated), vget_low_s8(weights[1])));
  if constexpr (kQuads == 2)
    quads[1] =
        vpadalq_s16(quads[1], vmlsl_high_s8(vmull_high_s8(plain, weights[0]), negated, weights[1]));
}

// Turns eight output channels' weights of a group into its four vectors of pairs.
[[gnu::always_inline]] inline void transpose_pairs(const uint8x8_t (&rows)[kBlockChannels],
                                                   int8x16_t (&pairs)[4]) {
  // two_rows[i] interleaves the pairs of output channels 2i and 2i + 1. The zips below join four
  // rows, then eight, so that pairs[n] holds input channels 2n and 2n + 1 for output channels 0 to
  // 7 in order.
  uint32x4_t two_rows[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const auto widened = [](uint8x8_t row) {
      return vreinterpretq_u16_u8(vcombine_u8(row, vdup_n_u8(0)));
    };
    two_rows[i] = vreinterpretq_u32_u16(vzip1q_u16(widened(rows[2 * i]), widened(rows[2 * i + 1])));
  }
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    const auto zip = [half](uint32x4_t a, uint32x4_t b) {
      return vreinterpretq_u64_u32(half == 0 ? vzip1q_u32(a, b) : vzip2q_u32(a, b));
    };
    const auto minus_128 = [](uint64x2_t weights) {
      // Flipping the top bit and reading the byte as signed subtracts 128: 0x80 becomes 0.
      return vreinterpretq_s8_u8(veorq_u8(vreinterpretq_u8_u64(weights), vdupq_n_u8(0x80)));
    };
    const uint64x2_t low = zip(two_rows[0], two_rows[1]), high = zip(two_rows[2], two_rows[3]);
    pairs[2 * half] = minus_128(vzip1q_u64(low, high));
    pairs[2 * half + 1] = minus_128(vzip2q_u64(low, high));
  }
}

// Packs a block's weights, and returns what the tile makes of them over a window of padding.
TileSums<1, 2> pack_block(const ConvLayer& layer, int channel, int8_t* packed) {
  const BlockRows block(layer, channel);
  const int8x16_t plain = vdupq_n_s8(static_cast<int8_t>(layer.input_zero - 128));
  const int8x16_t negated = vdupq_n_s8(static_cast<int8_t>(127 - layer.input_zero));
  TileSums<1, 2> sums = {{{vdupq_n_s32(0), vdupq_n_s32(0)}}};
  // Writes a group in the tile's order and at once adds its products with a padding input.
  const auto pack_group = [&](const uint8x8_t(&rows)[kBlockChannels]) {
    int8x16_t pairs[4];
    transpose_pairs(rows, pairs);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) vst1q_s8(packed + 16 * i, pairs[i]);
    packed += kGroupSize;
    add_pairs(sums.quads[0], plain, negated, pairs);
    add_pairs(sums.quads[0], plain, negated, pairs + 2);
  };

  const int channels = layer.in_c, whole = channels / 8 * 8;
  // Channels missing from a last, partial group get the weight 0x80, which packs to 0, so whatever
  // the input holds there adds nothing. With three channels the shift is 24 bits: bytes 0 to 2
  // stay free for weights and bytes 3 to 7 are filled.
  const uint8x8_t filling = vcreate_u8(uint64_t{0x8080808080808080} << 8 * (channels - whole));
  const ptrdiff_t depth = layer.depth();
  for (ptrdiff_t tap = 0; tap < depth; tap += channels) {
    uint8x8_t rows[kBlockChannels];
    for (ptrdiff_t k = tap; k < tap + whole; k += 8) {
#pragma GCC unroll 8
      for (int lane = 0; lane < kBlockChannels; ++lane) rows[lane] = vld1_u8(block.rows[lane] + k);
      pack_group(rows);
    }
    if (whole == channels) continue;
#pragma GCC unroll 8
    for (int lane = 0; lane < kBlockChannels; ++lane)
      rows[lane] = vorr_u8(load_row_end(block.rows[lane] + tap, whole, channels), filling);
    pack_group(rows);
  }
  return sums;
}

// Converts kPixels pixels; lane p of the result is the sum of pixel p's channels.
template <int kPixels>
[[gnu::always_inline]] inline uint32x4_t convert_pixels(const uint8_t* pixels, ptrdiff_t channels,
                                                        int8_t* converted, ptrdiff_t pixel_size) {
  const uint8x16_t signs = input_signs();
  uint32x4_t sums[4] = {vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0)};
  ptrdiff_t k = 0;
  for (; k + 16 <= channels; k += 16) {
#pragma GCC unroll 4
    for (int p = 0; p < kPixels; ++p) {
      const uint8x16_t codes = vld1q_u8(pixels + p * channels + k);
      vst1q_s8(converted + p * pixel_size + k, vreinterpretq_s8_u8(veorq_u8(codes, signs)));
      // The term needs the sum of x itself, so the unsigned codes are added, not the converted
      // bytes.
      sums[p] = vpadalq_u16(sums[p], vpaddlq_u8(codes));
    }
  }
  // Stores eight bytes even for a partial group, which fits because pixel_size is a multiple of
  // eight. Bytes past the last channel must arrive as zero, or they would count in the sum.
  const auto convert_eight = [&](int p, uint8x8_t codes) {
    vst1_s8(converted + p * pixel_size + k, vreinterpret_s8_u8(veor_u8(codes, vget_low_u8(signs))));
    sums[p] = vpadalq_u16(sums[p], vmovl_u8(codes));
  };
  if (k + 8 <= channels) {
#pragma GCC unroll 4
    for (int p = 0; p < kPixels; ++p) convert_eight(p, vld1_u8(pixels + p * channels + k));
    k += 8;
  }
  if (k < channels) {
#pragma GCC unroll 4
    for (int p = 0; p < kPixels; ++p)
      convert_eight(p, load_row_end(pixels + p * channels, k, channels));
  }
  return vpaddq_u32(vpaddq_u32(sums[0], sums[1]), vpaddq_u32(sums[2], sums[3]));
}

// Borrows its pointers and keeps no position of its own: that lives in the `weights` reference
// given to sums().
struct XzpTile {
  const int8_t* packed;
  const int8_t* const* windows;
  const int32_t* terms;
  ptrdiff_t run;      // bytes in a row of a window
  ptrdiff_t row_gap;  // from the end of one such row to the start of the next
  int rows;

  const int8_t* first_block() const { return packed; }

  // Sums one block for kPixels windows from `pixel` on. `weights` moves past the whole block even
  // when kQuads is 1 and the upper half of each vector goes unused, so it ends at the next block's
  // constants.
  template <int kPixels, int kQuads>
  [[gnu::always_inline]] TileSums<kPixels, kQuads> sums(int pixel, const int8_t*& weights) const {
    TileSums<kPixels, kQuads> sums;
    const int8_t* starts[kPixels];
#pragma GCC unroll 8
    for (int p = 0; p < kPixels; ++p) {
      starts[p] = windows[pixel + p];
      const int32x4_t term = vld1q_dup_s32(terms + pixel + p);
#pragma GCC unroll 2
      for (int q = 0; q < kQuads; ++q)
        sums.quads[p][q] = vaddq_s32(term, vreinterpretq_s32_s8(vld1q_s8(weights + 16 * q)));
    }
    weights += kHeaderSize;

    for (int rows_left = rows;;) {
      // Each input byte meets eight weights, hence the factor. The loop tests after its body, so a
      // row must hold at least one group.
      const int8_t* const row_end = weights + run * kBlockChannels;
      do {
        const int8x16_t w[] = {vld1q_s8(weights), vld1q_s8(weights + 16), vld1q_s8(weights + 32),
                               vld1q_s8(weights + 48)};
#pragma GCC unroll 8
        for (int p = 0; p < kPixels; ++p) {
          // Repeats each of four channel pairs across a vector. Pairs 0 and 2 are plain, 1 and 3
          // negated, as add_pairs expects.
          const int16x8x4_t x = vld4q_dup_s16(reinterpret_cast<const int16_t*>(starts[p]));
          starts[p] = opaque(starts[p] + 8);
          add_pairs(sums.quads[p], vreinterpretq_s8_s16(x.val[0]), vreinterpretq_s8_s16(x.val[1]),
                    w);
          add_pairs(sums.quads[p], vreinterpretq_s8_s16(x.val[2]), vreinterpretq_s8_s16(x.val[3]),
                    w + 2);
        }
        weights = opaque(weights + kGroupSize);
      } while (weights != row_end);
      if (--rows_left == 0) break;
#pragma GCC unroll 8
      for (const int8_t*& start : starts) start += row_gap;
    }
    return sums;
  }
};

// For 3 x 3 taps and three input channels, filled up to eight, this is 32 + 8 * 9 * 8 = 608 bytes.
size_t block_size(const ConvShape& shape) {
  return kHeaderSize + size_t{kBlockChannels} * shape.taps() * xzp_pixel_size(shape);
}

}  // namespace

size_t xzp_kernel_size(const ConvShape& shape) {
  return blocks_of(shape.out_c) * block_size(shape);
}

// Each constant is the bias less the padding products and the padding terms. The tile adds both
// back for the window it sees, which leaves the bias plus the sum of (x - zx)(w - zw).
void qopt_xzp_pack_kernel(const ConvLayer& layer, int8_t* packed) {
  // A window of padding must sum to the bias, which fixes each channel's constant.
  const int32x4_t terms = vdupq_n_s32(wrapping_product(padding_term(layer), layer.taps()));
  for (int channel = 0; channel < layer.out_c; channel += kBlockChannels) {
    const TileSums<1, 2> products = pack_block(layer, channel, packed + kHeaderSize);
    TileSums<1, 2> constants = block_bias(layer, channel);
    for (int q = 0; q < 2; ++q)
      constants.quads[0][q] =
          vsubq_s32(constants.quads[0][q], vaddq_s32(products.quads[0][q], terms));
    std::memcpy(packed, &constants, kHeaderSize);
    packed += block_size(layer);
  }
}

void xzp_convert_pixels(const ConvLayer& layer, const uint8_t* pixels, int count, int8_t* converted,
                        int32_t* terms) {
  const ptrdiff_t channels = layer.in_c, size = xzp_pixel_size(layer);
  const uint32x4_t factor = vdupq_n_u32(static_cast<uint32_t>(term_factor(layer)));
  const auto terms_of = [factor](uint32x4_t sums) {
    return vreinterpretq_s32_u32(vmulq_u32(sums, factor));
  };
  for (; count >= 4; count -= 4, pixels += 4 * channels, converted += 4 * size, terms += 4)
    vst1q_s32(terms, terms_of(convert_pixels<4>(pixels, channels, converted, size)));
  for (; count > 0; --count, pixels += channels, converted += size, ++terms)
    *terms = vgetq_lane_s32(terms_of(convert_pixels<1>(pixels, channels, converted, size)), 0);
}

void xzp_fill_padding(const ConvLayer& layer, int count, int8_t* converted, int32_t* terms) {
  // Filler channels get this value too, unlike in converted pixels; their weights are 0, so the
  // difference does not show.
  const uint8x8_t group = veor_u8(vdup_n_u8(layer.input_zero), vget_low_u8(input_signs()));
  const ptrdiff_t size = count * xzp_pixel_size(layer);
  for (ptrdiff_t i = 0; i < size; i += 8) vst1_s8(converted + i, vreinterpret_s8_u8(group));
  std::fill_n(terms, count, padding_term(layer));
}

void xzp_convolve_windows(const ConvLayer& layer, const int8_t* packed,
                          const int8_t* const* windows, const int32_t* terms, TileOutput output) {
  // With padded_w 10, kernel_w 3 and eight bytes to a pixel, run is 24 bytes and row_gap 56.
  const XzpTile tile = {.packed = packed,
                        .windows = windows,
                        .terms = terms,
                        .run = layer.kernel_w * xzp_pixel_size(layer),
                        .row_gap = (layer.padded_w() - layer.kernel_w) * xzp_pixel_size(layer),
                        .rows = layer.kernel_h};
  sweep_tiles(tile, layer, output);
}

}  // namespace MRAX

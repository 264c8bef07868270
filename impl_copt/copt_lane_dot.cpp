/*
 * Computes a block of convolution output, rows by filters, straight from the stored weights. The
 * outer loop takes up to four filters at a time; for each output row it walks runs of columns that
 * share their taps, describes the first window as a patch and cuts the run into tiles of three
 * pixels, then single ones. A tile keeps two kinds of partial sums: one with a lane per channel
 * position, for groups of four, and one with a lane per filter, for the rest. They are joined at
 * the tile's end, where the order of additions decides the rounding.
 */
#include "impl_copt/copt_lane_dot.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "impl_copt/copt_lanes.h"

namespace MRAX {
namespace {

// Tied to the four lanes of a vector: `column` and the pairwise additions spell out four filters.
constexpr int kFilters = 4;
// 12 sums, 12 input vectors and 4 weight vectors fill the register file.
constexpr int kMaxPixels = 3;
// Vectors per unrolled step, so 16 channels. It has to match the four registers that vld1q_f32_x4
// loads.
constexpr int kUnroll = 4;

// Loads and moves `source` past what was read. The array's size picks the overload, which lets
// `add_vectors` serve both step widths.
void take(const float*& source, float32x4_t (&vectors)[1]) {
  vectors[0] = vld1q_f32(source);
  source += kFloatLanes;
}

void take(const float*& source, float32x4_t (&vectors)[kUnroll]) {
  const float32x4x4_t loaded = vld1q_f32_x4(source);
  for (int v = 0; v < kUnroll; ++v) vectors[v] = loaded.val[v];
  source += ptrdiff_t{kUnroll} * kFloatLanes;
}

// Four filters, one to a lane of the results. In a leftover block the spare ones repeat the last.
struct FilterBlock {
  std::array<const float*, kFilters> weights;
  float32x4_t bias;
  int32_t count;

  // `end` is exclusive and must lie above `first`. With first 4 and end 6, `count` is 2 and the
  // pointers go to filters 4, 5, 5 and 5, so the spare lanes read valid weights. Their sums are
  // computed but never stored.
  FilterBlock(const FloatConv& conv, int32_t first, int32_t end)
      : count(std::min(end - first, kFilters)) {
    const ptrdiff_t size = conv.filter_size();
    for (int f = 0; f < kFilters; ++f)
      weights[f] = conv.weights + std::min(first + f, end - 1) * size;
    // Adding -0 changes no value.
    bias = conv.bias ? load_lanes(conv.bias + first, count) : vdupq_n_f32(-0.0f);
  }

  // The weights of one tap across the block, lane f from filter f.
  float32x4_t column(ptrdiff_t tap) const {
    return float32x4_t{weights[0][tap], weights[1][tap], weights[2][tap], weights[3][tap]};
  }
};

// The clipped window of a tile's first pixel, as rows of segments that are contiguous in both the
// input and the filters.
struct Patch {
  const float* input;
  ptrdiff_t tap;         // of the first segment within a filter
  // In floats, like the other steps and `length`.
  ptrdiff_t pixel_step;  // to the window of the next output
  ptrdiff_t input_row;
  ptrdiff_t filter_row;
  int32_t rows;
  int32_t segments;
  int32_t length;
};

template <int kPixels>
using PixelSums = std::array<float32x4_t, kPixels>;

// The four lanes of every pixel and filter of a tile.
template <int kPixels>
struct LaneSums {
  // Lane l of [p][f] sums the products of the channels whose index in a segment leaves remainder l
  // when divided by four.
  float32x4_t lanes[kPixels][kFilters] = {};

  // Moves the pointers of `x` and `w` on, so successive calls continue along the segment. The
  // weights are loaded inside the filter loop to keep only one filter's vectors live at a time.
  // For each sum, v rises from 0, which adds the products in channel order.
  template <int kVectors>
  void add_vectors(const float* (&x)[kPixels], const float* (&w)[kFilters]) {
    float32x4_t values[kPixels][kVectors];
    for (int p = 0; p < kPixels; ++p) take(x[p], values[p]);
#pragma GCC unroll 4
    for (int f = 0; f < kFilters; ++f) {
      float32x4_t weights[kVectors];
      take(w[f], weights);
#pragma GCC unroll 4
      for (int v = 0; v < kVectors; ++v) {
#pragma GCC unroll 4
        for (int p = 0; p < kPixels; ++p) {
          lanes[p][f] = add_product(lanes[p][f], values[p][v], weights[v]);
        }
      }
    }
  }

  // Handles the whole groups of one segment. A length of 22 has 5 groups: one step of four
  // vectors, one of a single vector, and channels 20 and 21 are left to `add_rest`.
  void add_groups(const FilterBlock& block, const Patch& patch, const float* input, ptrdiff_t tap) {
    const float* x[kPixels];
    const float* w[kFilters];
    for (int p = 0; p < kPixels; ++p) x[p] = input + p * patch.pixel_step;
    for (int f = 0; f < kFilters; ++f) w[f] = block.weights[f] + tap;
    const uint32_t groups = patch.length / kFloatLanes;
    for (uint32_t n = groups / kUnroll; n > 0; --n) add_vectors<kUnroll>(x, w);
    for (uint32_t n = groups % kUnroll; n > 0; --n) add_vectors<1>(x, w);
  }

  // l0 + l1 and l2 + l3 of filter f, then of filter f + 1.
  float32x4_t pairs(int p, int f) const { return vpaddq_f32(lanes[p][f], lanes[p][f + 1]); }
};

// Adds, one by one, the products that fill no group of four.
template <int kPixels>
void add_rest(const FilterBlock& block, const Patch& patch, const float* input, ptrdiff_t tap,
              PixelSums<kPixels>& sums) {
  // The mask rounds down to a multiple of four: 22 & -4 is 20, so k takes 20 and 21. A length
  // divisible by four skips the loop.
  for (int32_t k = patch.length & -kFloatLanes; k < patch.length; ++k) {
    const float32x4_t weights = block.column(tap + k);
    for (int p = 0; p < kPixels; ++p) {
      // One input value is multiplied by the weights of four filters, so a lane here belongs to a
      // filter and not to a channel position.
      sums[p] = add_product(sums[p], weights, vld1q_dup_f32(input + p * patch.pixel_step + k));
    }
  }
}

// Both kinds of sums run on over all rows and segments and are joined once, after the last.
template <int kPixels>
PixelSums<kPixels> general_tile(const FilterBlock& block, const Patch& patch) {
  LaneSums<kPixels> tile;
  PixelSums<kPixels> sums = {};
  for (ptrdiff_t y = 0; y < patch.rows; ++y) {
    for (ptrdiff_t s = 0; s < patch.segments; ++s) {
      const float* input = patch.input + y * patch.input_row + s * patch.length;
      const ptrdiff_t tap = patch.tap + y * patch.filter_row + s * patch.length;
      tile.add_groups(block, patch, input, tap);
      add_rest<kPixels>(block, patch, input, tap, sums);
    }
  }
#pragma GCC unroll 4
  for (int p = 0; p < kPixels; ++p) {
    // pairs(p, 0) holds l0 + l1 and l2 + l3 of filter 0, then of filter 1. The even elements of
    // two such vectors give l0 + l1 for the four filters, and the odd ones l2 + l3.
    const float32x4_t low = vuzp1q_f32(tile.pairs(p, 0), tile.pairs(p, 2));
    const float32x4_t high = vuzp2q_f32(tile.pairs(p, 0), tile.pairs(p, 2));
    // The two orders round differently. With rest 1, low 2^24 and high -2^24, a whole block gives
    // 1 + 0 = 1, while a leftover block first rounds 1 + 2^24 to 2^24 and ends at 0.
    const float32x4_t sum = block.count == kFilters ? vaddq_f32(sums[p], vaddq_f32(low, high))
                                                    : vaddq_f32(high, vaddq_f32(sums[p], low));
    sums[p] = vaddq_f32(sum, block.bias);
  }
  return sums;
}

// Reads a single segment from tap 0 and ignores the patch's rows, segments and tap, which is why
// it suits only 1 x 1 windows.
template <int kPixels>
PixelSums<kPixels> pointwise_tile(const FilterBlock& block, const Patch& patch) {
  LaneSums<kPixels> tile;
  tile.add_groups(block, patch, patch.input, 0);
  PixelSums<kPixels> sums;
  const auto add_bias = [&] {
    for (float32x4_t& sum : sums) sum = vaddq_f32(sum, block.bias);
  };
  // A second pairwise addition completes (l0 + l1) + (l2 + l3), one filter to a lane.
  for (int p = 0; p < kPixels; ++p) sums[p] = vpaddq_f32(tile.pairs(p, 0), tile.pairs(p, 2));
  // Exactly one of the two `add_bias` calls runs; `count` decides on which side of the rest.
  if (block.count == kFilters) add_bias();
  add_rest<kPixels>(block, patch, patch.input, 0, sums);
  if (block.count != kFilters) add_bias();
  return sums;
}

// Computes `tiles` tiles side by side.
template <SumOrder kOrder, int kPixels>
[[gnu::flatten, gnu::noinline]] void run_tiles(const FloatConv& conv, const FilterBlock block,
                                               Patch patch, float* output, int32_t tiles) {
  const Activation activation = conv.activation;
  const ptrdiff_t pitch = conv.out_channels();
  // `patch` is a copy, so moving its input leaves the caller's untouched.
  for (; tiles > 0; --tiles, patch.input += kPixels * patch.pixel_step) {
    const PixelSums<kPixels> sums = kOrder == SumOrder::kGeneral
                                        ? general_tile<kPixels>(block, patch)
                                        : pointwise_tile<kPixels>(block, patch);
#pragma GCC unroll 4
    for (int p = 0; p < kPixels; ++p, output += pitch) {
      // Storing only `count` lanes keeps the spare ones out of the next pixel's channels.
      store_lanes(output, activation(sums[p]), block.count);
    }
  }
}

// With a 3 x 3 kernel and 8 channels, an unclipped row is one segment of 24 floats; with 6
// channels it is three segments of 6, each with its own rest. If the top kernel row is clipped,
// `tap` starts at (1 * 3 + 0) * 8 = 24. The filter step covers the full kernel width even when
// columns are clipped.
Patch make_patch(const FloatConv& conv, const WindowTaps& rows, const WindowTaps& columns) {
  const WindowAxis& axis = conv.windows.columns;
  const ptrdiff_t channels = conv.in_channels();
  // Without leftover channels the groups of four run on from one pixel into the next.
  const bool whole_rows = channels % kFloatLanes == 0;
  return {.input = conv.input_pixel(rows.source, columns.source),
          .tap = (rows.first * axis.kernel + columns.first) * channels,
          .pixel_step = axis.stride * channels,
          .input_row = axis.input * channels,
          .filter_row = axis.kernel * channels,
          .rows = rows.count,
          .segments = whole_rows ? 1 : columns.count,
          .length = conv.in_channels() * (whole_rows ? columns.count : 1)};
}

template <SumOrder kOrder>
void run_pixels(const FloatConv& conv, const FilterBlock& block, Patch patch, float* output,
                int32_t pixels) {
  // Eight pixels make two tiles of three, then two single ones from pixel 6. A run shorter than
  // three goes straight to the single ones.
  const int32_t tiles = pixels / kMaxPixels;
  if (tiles > 0) run_tiles<kOrder, kMaxPixels>(conv, block, patch, output, tiles);
  const ptrdiff_t done = ptrdiff_t{tiles} * kMaxPixels;
  if (done == pixels) return;
  patch.input += done * patch.pixel_step;
  run_tiles<kOrder, 1>(conv, block, patch, output + done * conv.out_channels(),
                       pixels % kMaxPixels);
}

}  // namespace

// Filters 0 to 10 make blocks of 4, 4 and 2. Moving `first_filter` or `end_filter` can change
// which filters count as leftover, and with that the rounding of their sums.
void lane_dot_conv(const FloatConv& item, SumOrder order, int32_t first_row, int32_t end_row,
                   int32_t first_filter, int32_t end_filter) {
  const auto run_pixels_in_order = order == SumOrder::kGeneral ? run_pixels<SumOrder::kGeneral>
                                                               : run_pixels<SumOrder::kPointwise>;
  const WindowAxis& columns = item.windows.columns;
  for (int32_t filter = first_filter; filter < end_filter; filter += kFilters) {
    const FilterBlock block(item, filter, end_filter);
    for (int32_t y = first_row; y < end_row; ++y) {
      const WindowTaps rows = item.windows.rows.taps(y);
      columns.for_each_run([&](const WindowRun& run) {
        // The patch is built anew for each run, since clipping changes the taps. `filter` offsets
        // the output to the block's first channel.
        run_pixels_in_order(item, block, make_patch(item, rows, run.taps),
                            item.output_pixel(y, run.first) + filter, run.count);
      });
    }
  }
}

}  // namespace MRAX

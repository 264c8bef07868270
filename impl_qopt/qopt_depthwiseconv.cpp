// Depthwise convolutions: one filter to a channel, and eight channels to a vector.

#include <array>

#include "impl_qopt/qopt_conv_driver.h"
#include "impl_qopt/qopt_staging.h"
#include "impl_qopt/qopt_tile.h"

namespace MRAX {
namespace {

// The next eight of `channels` bytes, from `first` on; zeros where there are fewer.
uint8x8_t load_block(const uint8_t* bytes, int first, int channels) {
  // A full load for the last channels of the last pixel would read past the end of the buffer, so
  // short blocks go through load_row_end. With 20 channels, first = 16 leaves four.
  return channels - first >= kBlockChannels ? vld1_u8(bytes + first)
                                            : load_row_end(bytes, first, channels);
}

// The 3 x 3 filters of a block of channels, minus their zero point.
struct FilterBlock {
  int32_t bias[kBlockChannels];
  int16_t taps[9][kBlockChannels];
};

// Regroups weights stored tap by tap, each tap holding all channels, into one FilterBlock per
// eight channels, so that a tile finds its bias and nine taps together. `block` must have room for
// blocks_of(in_c) entries. Lanes beyond the last channel carry no result; the stores are given the
// number of channels left.
void pack_dwconv_3x3_weights_u8(const ConvLayer& layer, FilterBlock* block) {
  const uint8x8_t zero = vdup_n_u8(layer.weight_zero);
  const uint8_t* weights = layer.weights;
  const int channels = layer.in_c;
  for (int channel = 0; channel < channels; channel += kBlockChannels, ++block) {
    const TileSums<1, 2> bias = block_bias(layer, channel);
    std::memcpy(block->bias, &bias, sizeof bias);
#pragma GCC unroll 9
    for (ptrdiff_t tap = 0; tap < 9; ++tap)
      vst1q_s16(block->taps[tap],
                centred(load_block(weights + tap * channels, channel, channels), zero));
  }
}

void pack_dwconv_row_u8(const ConvLayer& layer, int padded_y, int16_t* row) {
  stage_rows(layer, padded_y, 1, row);
}

// The three staged rows of an output row, from the top.
using RowRing = std::array<int16_t*, 3>;

// One block's filters in registers, moving along an output row.
template <int kStride>
class DepthwiseTile {
 public:
  DepthwiseTile(const FilterBlock& block, const RowRing& rows, int channel, ptrdiff_t channels)
      : rows_(rows), offset_(channel * kValueSize), pixel_size_(channels * kValueSize) {
    bias_[0] = vld1q_s32(block.bias);
    bias_[1] = vld1q_s32(block.bias + 4);
#pragma GCC unroll 9
    for (int tap = 0; tap < 9; ++tap) taps_[tap] = vld1q_s16(block.taps[tap]);
  }

  // Adds up kPixels neighbouring windows in one sweep over their columns, so a column that two
  // windows share is loaded once. With stride 2, column 2 is the last tap column of the first
  // window and the first of the second. Each call moves offset_ on to the window after these, so
  // calls must go left to right.
  template <int kPixels>
  [[gnu::always_inline]] TileSums<kPixels, 2> next_sums() {
    TileSums<kPixels, 2> sums;
    ptrdiff_t offset = offset_;
#pragma GCC unroll 4
    for (auto& quads : sums.quads) quads[0] = bias_[0], quads[1] = bias_[1];
#pragma GCC unroll 9
    for (int column = 0; column < (kPixels - 1) * kStride + 3; ++column) {
      if (column > 0) offset = opaque(offset + pixel_size_);
      // Four pixels at stride 1 sweep columns 0 to 5, and the next window starts at column 4. That
      // start lies within the sweep only for strides up to 2; at stride 3 offset_ would never
      // advance.
      if (column == kPixels * kStride) offset_ = offset;
#pragma GCC unroll 3
      for (int ky = 0; ky < 3; ++ky) {
        const int16x8_t values = vld1q_s16(at_byte(rows_[ky], offset));
#pragma GCC unroll 4
        for (int p = 0; p < kPixels; ++p) {
          const int kx = column - p * kStride;
          if (kx >= 0 && kx < 3) multiply_add(sums.quads[p], values, taps_[3 * ky + kx]);
        }
      }
    }
    return sums;
  }

 private:
  int32x4_t bias_[2];
  int16x8_t taps_[9];
  RowRing rows_;
  ptrdiff_t offset_;  // of the next window in each row; in bytes, like the next
  ptrdiff_t pixel_size_;
};

// Passes along the row once per block of channels, so the block's filters stay loaded while the
// tile moves. A width of 7 takes one step of four pixels and three of one. Stored pixels lie
// `channels` bytes apart.
template <int kStride>
void compute_row(const ConvLayer& layer, const FilterBlock* block, const RowRing rows,
                 uint8_t* row) {
  const Requantization scale = layer.scale;
  const int channels = layer.in_c, width = layer.out_w;
  for (int channel = 0; channel < channels; channel += kBlockChannels, ++block) {
    DepthwiseTile<kStride> tile(*block, rows, channel, channels);
    uint8_t* out = row + channel;
    int left = width;
    for (; left >= 4; left -= 4, out += ptrdiff_t{4} * channels)
      store_codes(requantize(tile.template next_sums<4>(), scale), channels - channel, out,
                  channels);
    for (; left > 0; --left, out += channels)
      store_codes(requantize(tile.template next_sums<1>(), scale), channels - channel, out,
                  channels);
  }
}

// Computes a range of output rows from three staged rows in the task's own area, so tasks write to
// no common memory but the output, where their rows are disjoint.
template <int kStride>
struct Depthwise3x3Task {
  const ConvLayer* layer;
  const FilterBlock* filter;
  const TaskAreas<int16_t>* rings;

  void operator()(TaskRange rows) const {
    const ptrdiff_t row_size = layer->padded_row_size();
    int16_t* area = rings->of(rows);
    RowRing ring = {area, area + row_size, area + 2 * row_size};
    int next_row = rows.begin * kStride;
    for (int y = rows.begin; y < rows.end; ++y) {
      // The first output row stages three rows, and later ones only kStride more, as the others
      // are still in the ring. At stride 2, a task that starts at row 0 stages rows 0 to 2, then 3
      // and 4 for y = 1.
      for (; next_row < y * kStride + 3; ++next_row) {
        // The oldest row moves to the end and is overwritten, which keeps the ring ordered from
        // top to bottom.
        ring = {ring[1], ring[2], ring[0]};
        pack_dwconv_row_u8(*layer, next_row, ring[2]);
      }
      compute_row<kStride>(*layer, filter, ring, layer->output + y * layer->out_row_size());
    }
  }
};

using qopt_ops_dwconv_nhwc_3x3_s1x1_task = Depthwise3x3Task<1>;
using qopt_ops_dwconv_nhwc_3x3_s2x2_task = Depthwise3x3Task<2>;

template <typename Work>
int32_t run_depthwise_3x3(const ConvCall& call, LogSite site = LogSite::here()) {
  if (!enter_kernel(call.ws)) return 0;
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, site, &layer)) return error;
  // The tile loads eight values even where fewer channels remain, which can run past the third row
  // into the slack.
  const TaskAreas<int16_t> rings(call.ws, 3 * layer.padded_row_size() + kStagedSlack);
  const Scratch<FilterBlock> filter(call.ws, blocks_of(layer.in_c));
  if (!rings || !filter) return kQoptNoScratch;

  pack_dwconv_3x3_weights_u8(layer, filter.data());
  // Each task stages its first rows anew, which only pays over several.
  const int32_t parts = layer.out_h / call.ws->nthread >= 4 ? call.ws->nthread : 1;
  // The filter is packed once, as only input and output move between batch items. Tasks hold a
  // pointer to `item`, which compute_batch advances, so they have to be finished when
  // qopt_work_process returns. On four threads, 16 output rows make four parts and 15 make one.
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    qopt_work_process(call.ws, split_range(parts, item.out_h, Work{&item, filter.data(), &rings}));
  });
}

// The taps of one output pixel's window that lie inside the image.
class ClippedWindow {
 public:
  // top_ and left_ place the window's corner in image coordinates, negative inside the padding.
  // With a pad of 1, output row 0 has top_ = -1 and starts at ky = 1. Leaving out the other taps
  // changes no sum, since padding stands for the input zero point and centres to 0.
  ClippedWindow(const ConvLayer& layer, int y, int x)
      : layer_(layer),
        top_(y * layer.stride_h - layer.pad_top),
        left_(x * layer.stride_w - layer.pad_left),
        first_ky_(std::max(0, -top_)),
        end_ky_(std::min(layer.kernel_h, layer.in_h - top_)),
        first_kx_(std::max(0, -left_)),
        end_kx_(std::min(layer.kernel_w, layer.in_w - left_)) {}

  // Computes kBlocks blocks of channels from `channel` on; `load` gives a block of a pixel.
  template <int kBlocks, typename Load>
  void compute(int channel, Ties ties, Load load, uint8_t* pixel) const {
    const ptrdiff_t channels = layer_.in_c;
    const uint8x8_t input_zero = vdup_n_u8(layer_.input_zero);
    const uint8x8_t weight_zero = vdup_n_u8(layer_.weight_zero);
    TileSums<kBlocks, 2> sums;
    for (int b = 0; b < kBlocks; ++b) {
      const TileSums<1, 2> bias = block_bias(layer_, channel + b * kBlockChannels);
      std::memcpy(sums.quads[b], &bias, sizeof bias);
    }
    for (int ky = first_ky_; ky < end_ky_; ++ky) {
      for (int kx = first_kx_; kx < end_kx_; ++kx) {
        const uint8_t* in = layer_.input + ((top_ + ky) * layer_.in_w + left_ + kx) * channels;
        const uint8_t* weights = layer_.weights + (ky * layer_.kernel_w + kx) * channels;
        for (int b = 0; b < kBlocks; ++b) {
          const int first = channel + b * kBlockChannels;
          multiply_add(sums.quads[b], centred(load(in, first), input_zero),
                       centred(load(weights, first), weight_zero));
        }
      }
    }
    // The rows of sums are blocks of one pixel here, so they are stored kBlockChannels bytes
    // apart, not a whole pixel apart as in compute_row.
    store_codes(requantize(sums, layer_.scale, ties), layer_.in_c - channel, pixel + channel,
                kBlockChannels);
  }

 private:
  const ConvLayer& layer_;
  int top_, left_;
  int first_ky_, end_ky_, first_kx_, end_kx_;
};

// Whole blocks round their ties upward, the channels after them away from zero.
void compute_clipped_windows(const ConvLayer& layer) {
  const int channels = layer.in_c;
  const auto whole = [](const uint8_t* bytes, int first) { return vld1_u8(bytes + first); };
  const auto rest = [=](const uint8_t* bytes, int first) {
    return load_row_end(bytes, first, channels);
  };
  uint8_t* pixel = layer.output;
  for (int y = 0; y < layer.out_h; ++y) {
    for (int x = 0; x < layer.out_w; ++x, pixel += channels) {
      const ClippedWindow window(layer, y, x);
      int channel = 0;
      // 27 channels take one step of 16, one of 8 and a rest of 3.
      for (; channel + 16 <= channels; channel += 16)
        window.compute<2>(channel, Ties::kUpward, whole, pixel);
      for (; channel + 8 <= channels; channel += 8)
        window.compute<1>(channel, Ties::kUpward, whole, pixel);
      if (channel < channels) window.compute<1>(channel, Ties::kAwayFromZero, rest, pixel);
    }
  }
}

}  // namespace

ConvKernel choose_depthwise_kernel(const ConvCall& call) {
  if (call.has_kernel(3, 3) && call.has_stride(1, 1)) return qopt_ops_dwconv_nhwc_3x3_s1x1;
  if (call.has_kernel(3, 3) && call.has_stride(2, 2)) return qopt_ops_dwconv_nhwc_3x3_s2x2;
  return qopt_ops_depthwiseconv_nhwc_common;
}

int32_t qopt_ops_depthwiseconv_nhwc(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  return choose_depthwise_kernel(call)(call);
}

int32_t qopt_ops_dwconv_nhwc_3x3_s1x1(const ConvCall& call) {
  return run_depthwise_3x3<qopt_ops_dwconv_nhwc_3x3_s1x1_task>(call);
}

int32_t qopt_ops_dwconv_nhwc_3x3_s2x2(const ConvCall& call) {
  return run_depthwise_3x3<qopt_ops_dwconv_nhwc_3x3_s2x2_task>(call);
}

// Takes no scratch memory and splits no work: the weights are read in place, and each batch item
// is computed on the calling thread.
int32_t qopt_ops_depthwiseconv_nhwc_common(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, LogSite::here(), &layer)) return error;
  return compute_batch(call, layer, compute_clipped_windows);
}

}  // namespace MRAX

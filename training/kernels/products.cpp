/*
 * Multiplies batches of samples by a layer's weights, forward over pixels and backward into weight
 * gradients. Work is cut into small tiles whose sizes are template constants, so that each tile's
 * sums are fixed-size local arrays. Full convolutions read weights that `pack` has paired by input
 * channel, so it must run before `convolve`; the depthwise ones take plain floats. The
 * convolutions write nothing outside their pixel range, so calls on disjoint ranges can share
 * `out`. The gradient functions add to the same weights whatever the range, so concurrent calls
 * need a `gradient` each.
 */
#include "training/kernels/products.h"

#include <algorithm>
#include <type_traits>

namespace kernels {
namespace {

// 24 sums stay in registers: 6 outputs by 2 pixels by 2 halves, or 6 outputs by 4 inputs.
constexpr int kOutputTile = 6;
constexpr int kInputTile = 4;
constexpr int kPixelTile = 2;

// Turns a run-time size into a template argument by trying kLargest, then each smaller value down
// to 1. A value outside 1 to kLargest matches nothing, and `body` is silently not called.
template <int kLargest, typename Body>
void with_constant(int value, Body&& body) {
  if (value == kLargest) {
    body(std::integral_constant<int, kLargest>{});
  } else if constexpr (kLargest > 1) {
    with_constant<kLargest - 1>(value, body);
  }
}

// Cuts `count` into near-equal tiles and calls body(first, size), with the size a constant.
template <int kLargest, typename Body>
void for_each_tile(int count, Body&& body) {
  for (int first = 0; first < count;) {
    const int left = count - first;
    // Splits a remainder between one and two tiles in half, to avoid a full tile followed by a
    // sliver. With a largest tile of 6, a count of 13 gives 6, 4 and 3, not 6, 6 and 1.
    const int size =
        left > kLargest && left < 2 * kLargest ? (left + 1) / 2 : std::min(left, kLargest);
    with_constant<kLargest>(size, [&](auto constant) { body(first, constant); });
    first += size;
  }
}

inline void store(Batch& target, Floats evens, Floats odds, bool accumulate) {
  // The old values are widened and added before narrowing, so the sum is rounded to bfloat16 once.
  target = accumulate ? narrow(evens + even(target), odds + odd(target)) : narrow(evens, odds);
}

template <int kOutputs, int kPixels>
void convolve_tile(Map in, const Taps& taps, const PackedWeights& weights, Map out, int pixel,
                   int output, bool accumulate) {
  const int64_t pairs = weights.pairs();
  // Words per output in the packed weights, and so the step from one output of the tile to the
  // next.
  const int64_t row = taps.count * pairs;
  Floats evens[kPixels][kOutputs] = {};
  Floats odds[kPixels][kOutputs] = {};
  for (int tap = 0; tap < taps.count; ++tap) {
    const Batch* source[kPixels];
    // A tap equal to `in.pixels` is not skipped here as it is in convolve_depthwise, so that slot
    // must be readable, and zero if it is to add nothing.
    for (int p = 0; p < kPixels; ++p) source[p] = in.at(taps.of(pixel + p)[tap]);
    const uint32_t* weight = weights.data() + output * row + tap * pairs;
    for (int64_t pair = 0; pair < pairs; ++pair) {
      // Two channels of one sample share a lane, to meet their two weights in one product.
      Batch even_pairs[kPixels];
      Batch odd_pairs[kPixels];
      for (int p = 0; p < kPixels; ++p) {
        const Batch first = source[p][2 * pair];
        // With an odd number of inputs, the last `second` lies one past the final channel. It must
        // be readable; its weight half is zero, so any finite value there adds nothing.
        const Batch second = source[p][2 * pair + 1];
        // The lower half holds channel 2 * pair and the upper half the channel after it, the order
        // in which `pack` lays out their weights. Changing one means changing the other.
        even_pairs[p] = (first & ~kUpperHalf) | (second << 16);
        odd_pairs[p] = (first >> 16) | (second & kUpperHalf);
      }
      for (int o = 0; o < kOutputs; ++o) {
        const Batch both = Batch{} + weight[o * row + pair];
        for (int p = 0; p < kPixels; ++p) {
          evens[p][o] = dot(evens[p][o], even_pairs[p], both);
          odds[p][o] = dot(odds[p][o], odd_pairs[p], both);
        }
      }
    }
  }
#pragma GCC unroll 2
  for (int p = 0; p < kPixels; ++p) {
#pragma GCC unroll 6
    for (int o = 0; o < kOutputs; ++o)
      store(out.at(pixel + p)[output + o], evens[p][o], odds[p][o], accumulate);
  }
}

template <int kOutputs, int kInputs>
void weight_gradient_tile(Map in, const Taps& taps, Map out_gradient, PixelRange range, int tap,
                          int output, int input, float* gradient) {
  // Each sum keeps its lanes apart over the whole range, and `total` folds them once at the end.
  Floats sums[kOutputs][kInputs] = {};
  for (int pixel = range.first; pixel < range.end; ++pixel) {
    const Batch* source = in.at(taps.of(pixel)[tap]) + input;
    const Batch* error = out_gradient.at(pixel) + output;
    for (int o = 0; o < kOutputs; ++o)
      for (int i = 0; i < kInputs; ++i) sums[o][i] = dot(sums[o][i], error[o], source[i]);
  }
#pragma GCC unroll 6
  for (int o = 0; o < kOutputs; ++o) {
#pragma GCC unroll 4
    for (int i = 0; i < kInputs; ++i)
      gradient[((output + o) * taps.count + tap) * in.channels + input + i] += total(sums[o][i]);
  }
}

}  // namespace

// The strides let one array be read either way round. For 8 outputs, 9 taps and 4 inputs stored in
// that order they are 36, 4 and 1; swapping the output and input axes, {4, 1} and {8, 36}, packs
// the transpose.
void PackedWeights::pack(const float* weights, Axis outputs, Axis taps, Axis inputs) {
  pairs_ = (inputs.size + 1) / 2;
  words_.resize(size_t{1} * outputs.size * taps.size * pairs_);
  uint32_t* word = words_.data();
  for (int output = 0; output < outputs.size; ++output) {
    for (int tap = 0; tap < taps.size; ++tap) {
      const float* row = weights + output * outputs.stride + tap * taps.stride;
      const auto half = [&](int64_t input) -> uint32_t {
        return narrow(row[input * inputs.stride]);
      };
      for (int pair = 0; pair < inputs.size / 2; ++pair)
        *word++ = half(2 * pair) | (half(2 * pair + 1) << 16);
      // A lone last input leaves the upper half zero: 3 inputs make 2 words, w0 with w1, then w2
      // with 0.
      if (inputs.size % 2 != 0) *word++ = half(inputs.size - 1);
    }
  }
}

void convolve(Map in, const Taps& taps, const PackedWeights& weights, Map out, PixelRange range,
              bool accumulate) {
  for_each_tile<kPixelTile>(range.end - range.first, [&](int offset, auto pixels) {
    for_each_tile<kOutputTile>(out.channels, [&](int output, auto outputs) {
      convolve_tile<outputs(), pixels()>(in, taps, weights, out, range.first + offset, output,
                                         accumulate);
    });
  });
}

void convolve_depthwise(Map in, const Taps& taps, const float* weights, Map out, PixelRange range,
                        bool accumulate) {
  for (int pixel = range.first; pixel < range.end; ++pixel) {
    for_each_tile<kOutputTile>(out.channels, [&](int first, auto size) {
      Floats evens[size()] = {};
      Floats odds[size()] = {};
      for (int tap = 0; tap < taps.count; ++tap) {
        const int source = taps.of(pixel)[tap];
        // An index of `in.pixels` marks a tap that falls on no pixel, so it contributes nothing.
        if (source == in.pixels) continue;
        for (int c = 0; c < size(); ++c) {
          // Channel c of the output reads only channel c of the input, so there is one weight per
          // channel and tap and no pairing.
          const float weight = weights[(first + c) * taps.count + tap];
          evens[c] += even(in.at(source)[first + c]) * weight;
          odds[c] += odd(in.at(source)[first + c]) * weight;
        }
      }
      for (int c = 0; c < size(); ++c)
        store(out.at(pixel)[first + c], evens[c], odds[c], accumulate);
    });
  }
}

void add_weight_gradient(Map in, const Taps& taps, Map out_gradient, PixelRange range,
                         float* gradient) {
  for_each_tile<kOutputTile>(out_gradient.channels, [&](int output, auto outputs) {
    for_each_tile<kInputTile>(in.channels, [&](int input, auto inputs) {
      // Each call walks the whole pixel range for one tap, so its sums cover a single block of
      // outputs by inputs.
      for (int tap = 0; tap < taps.count; ++tap)
        weight_gradient_tile<outputs(), inputs()>(in, taps, out_gradient, range, tap, output, input,
                                                  gradient);
    });
  });
}

void add_depthwise_gradient(Map in, const Taps& taps, Map out_gradient, PixelRange range,
                            float* gradient) {
  for_each_tile<kOutputTile>(in.channels, [&](int first, auto size) {
    for (int tap = 0; tap < taps.count; ++tap) {
      Floats sums[size()] = {};
      for (int pixel = range.first; pixel < range.end; ++pixel) {
        // As in weight_gradient_tile, the tap is read without a check for `in.pixels`.
        const Batch* source = in.at(taps.of(pixel)[tap]) + first;
        for (int c = 0; c < size(); ++c)
          sums[c] = dot(sums[c], out_gradient.at(pixel)[first + c], source[c]);
      }
      for (int c = 0; c < size(); ++c) gradient[(first + c) * taps.count + tap] += total(sums[c]);
    }
  });
}

}  // namespace kernels

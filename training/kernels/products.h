// The multiplications of a convolution. Kernel size, stride and padding are all in a table of
// taps, so that the same loop gives a layer's output and, with the inverse table and transposed
// weights, the gradient of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "training/kernels/batch.h"

namespace kernels {

// For each pixel of one map, the `count` pixels of another map that it reads.
struct Taps {
  int count = 0;
  std::vector<int> pixels;

  [[nodiscard]] const int* of(int pixel) const { return &pixels[size_t{1} * pixel * count]; }
};

struct PixelRange {
  int first = 0;
  int end = 0;
};

// Weights as bfloat16 in the order output, tap, input, with the inputs padded to an even count.
class PackedWeights {
 public:
  struct Axis {
    int size;
    int stride;
  };
  void pack(const float* weights, Axis outputs, Axis taps, Axis inputs);

  [[nodiscard]] int pairs() const { return pairs_; }
  [[nodiscard]] const uint32_t* data() const { return words_.data(); }

 private:
  std::vector<uint32_t> words_;
  int pairs_ = 0;
};

// Both write `out` over `range`, or add to it when `accumulate` is set.
void convolve(Map in, const Taps& taps, const PackedWeights& weights, Map out, PixelRange range,
              bool accumulate);
void convolve_depthwise(Map in, const Taps& taps, const float* weights, Map out, PixelRange range,
                        bool accumulate);

// Both add the share of the output pixels in `range` to `gradient` (output, tap, input).
void add_weight_gradient(Map in, const Taps& taps, Map out_gradient, PixelRange range,
                         float* gradient);
void add_depthwise_gradient(Map in, const Taps& taps, Map out_gradient, PixelRange range,
                            float* gradient);

}  // namespace kernels

/*
 * Implements the nodes of a training graph: convolution with normalisation and a leaky rectifier,
 * max pooling, sum and concatenation. A node's forward turns its inputs' values into its output's
 * value, and its backward writes or adds the output's gradient into the inputs' gradients, so
 * backward must run through the nodes in reverse. Windows become taps, tables of pixel indices in
 * which the index just past the map means the zero pixel. Unit and MaxPool work on values kept
 * from the last forward and overwrite their output's gradient, so each backward needs that
 * gradient set afresh.
 */
#include "training/kernels/nodes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "training/kernels/products.h"

namespace kernels {
namespace {

// Added to the variance before the root, so that a channel that is constant over the batch does
// not cause a division by zero.
constexpr float kEpsilon = 1e-5F;
// The share by which stored statistics move towards the batch's: a stored mean of 1 and a batch
// mean of 2 give 1.02.
constexpr float kStatisticsRate = 0.02F;
constexpr int kCachedBatches = 5000;  // what a band of pixels may touch and stay in the L2 cache

// Lists, for each output pixel, the input pixel under each cell of its window, row by row. With a
// 4 x 4 input, a 3 x 3 window, stride 1 and padding 1, output pixel 0 has tap 0 at (-1, -1), so it
// gets index 16, the zero pixel, and tap 4 gets index 0.
Taps window_taps(Shape in, Shape out, Window window) {
  Taps taps{window.height * window.width, {}};
  for (int pixel = 0; pixel < out.height * out.width; ++pixel) {
    for (int tap = 0; tap < taps.count; ++tap) {
      const int y = pixel / out.width * window.stride_y - window.pad_top + tap / window.width;
      const int x = pixel % out.width * window.stride_x - window.pad_left + tap % window.width;
      const bool inside = y >= 0 && y < in.height && x >= 0 && x < in.width;
      taps.pixels.push_back(inside ? y * in.width + x : in.height * in.width);
    }
  }
  return taps;
}

// For each input pixel and tap, the output pixel that reads it through that tap.
Taps inverse_taps(const Taps& taps, int in_pixels, int out_pixels) {
  // Entries that no output pixel claims keep out_pixels, the index of the output's zero pixel, and
  // so add nothing. The extra row at in_pixels takes the writes of taps that fall outside the
  // input. One entry per tap is enough, since with a positive stride a given tap reaches an input
  // pixel from one output pixel at most.
  Taps inverse{taps.count, std::vector<int>(size_t{1} * (in_pixels + 1) * taps.count, out_pixels)};
  for (int pixel = 0; pixel < out_pixels; ++pixel)
    for (int tap = 0; tap < taps.count; ++tap)
      inverse.pixels[taps.of(pixel)[tap] * taps.count + tap] = pixel;
  return inverse;
}

// The first contribution to a gradient overwrites what an earlier pass left, which saves clearing
// it; later ones add to it.
void pass_on(const Batch* from, Batch* to, int count, bool accumulate) {
  for (int i = 0; i < count; ++i) to[i] = accumulate ? add(to[i], from[i]) : from[i];
}

// product_ holds the bare convolution, norms_ the line that normalises each channel, and output
// the rectified result. backward needs the first two from the last forward, together with the
// input's value.
class Unit final : public Node {
 public:
  Unit(Tensor& input, Shape shape, Window window, const UnitSpec& spec)
      : Node(shape), input_(input), spec_(spec), product_(shape), norms_(shape.channels) {
    // A window over the whole map is a 1 x 1 convolution of one long pixel.
    in_shape_ = input.shape;
    // A 2 x 3 input of 4 channels becomes one pixel of 24 channels over the same memory. The new
    // window has no padding, so its tap does not refer to a zero pixel, which would not lie at
    // index 1 of this view.
    if (shape.height * shape.width == 1 && spec.depthwise == 0) {
      in_shape_ = {1, 1, in_shape_.height * in_shape_.width * in_shape_.channels};
      window = {1, 1, 1, 1, 0, 0};
    }
    taps_ = window_taps(in_shape_, shape, window);
    inverse_ = inverse_taps(taps_, in_shape_.height * in_shape_.width, shape.height * shape.width);
    // An even number of pixels, and at least 36: with 64 channels on both sides, 5000 / 128 is 39,
    // which becomes 38.
    band_ = std::max(36, kCachedBatches / (in_shape_.channels + shape.channels) / 2 * 2);
  }

  void forward(bool frozen) override {
    uses_batch_ = !frozen && spec_.batch_statistics != 0;
    const int inputs = in_shape_.channels;
    // Packed again at each forward, because reach_input leaves the same buffer in the arrangement
    // for the way back.
    if (spec_.depthwise == 0)
      weights_.pack(spec_.parameters.weight, {channels(), taps_.count * inputs},
                    {taps_.count, inputs}, {inputs, 1});
    // The batch's mean and variance are known only after all bands are multiplied, so activation
    // takes a second pass. Stored statistics allow both steps while a band is still in the cache.
    if (uses_batch_) {
      sums_.assign(channels(), Sums{});
      for_each_band([&](PixelRange band) { multiply(band), add_moments(band); });
      use_batch_statistics();
      for_each_band([&](PixelRange band) { activate(band); });
    } else {
      for (int c = 0; c < channels(); ++c) set_norm(c, spec_.mean[c], spec_.variance[c]);
      for_each_band([&](PixelRange band) { multiply(band), activate(band); });
    }
  }

  void backward() override {
    sums_.assign(channels(), Sums{});
    // pull and push need sums over all pixels, so the gradients cannot go through the
    // normalisation in the same pass. With stored statistics both are still 0 from set_norm, one
    // pass is enough, and finish_norm_gradients comes last so that they stay 0 during it.
    if (uses_batch_) {
      for_each_band([&](PixelRange band) { add_norm_gradients(band); });
      finish_norm_gradients();
      // The order within a band is fixed: reach_product replaces the output's gradient by the
      // product's, which reach_weights then reads.
      for_each_band([&](PixelRange band) { reach_product(band), reach_weights(band); });
    } else {
      for_each_band([&](PixelRange band) {
        add_norm_gradients(band), reach_product(band), reach_weights(band);
      });
      finish_norm_gradients();
    }
    // An input pixel may feed output pixels of several bands, so this waits until the whole
    // gradient has been converted.
    if (input_.wants_gradient) reach_input();
  }

 private:
  // The normalised value is product * scale + shift. Through batch statistics, the product's
  // gradient gains product * pull + push.
  struct Norm {
    float mean, inverse_deviation, scale, shift, slope, pull, push;
  };
  // Sums per lane, which total() reduces at the end. with_product holds squares of the product in
  // forward, and gradient times product in backward.
  struct Sums {
    Floats plain, with_product, slope;
  };

  [[nodiscard]] int channels() const { return output.shape.channels; }
  // The number of values behind one channel's statistics: 32 samples times the pixels of the
  // product.
  [[nodiscard]] float count() const {
    return float{kBatchSize} * static_cast<float>(product_.map().pixels);
  }
  [[nodiscard]] Map as_input(const Storage& storage) const {
    return {storage.map().data, in_shape_.height * in_shape_.width, in_shape_.channels};
  }

  // Bands go in order and the last may be shorter: 100 pixels in bands of 36 give 36, 36 and 28.
  template <typename Body>
  void for_each_band(Body&& body) const {
    const int pixels = product_.map().pixels;
    for (int first = 0; first < pixels; first += band_)
      body(PixelRange{first, std::min(first + band_, pixels)});
  }

  void multiply(PixelRange band) {
    const Map in = as_input(input_.value);
    if (spec_.depthwise != 0)
      convolve_depthwise(in, taps_, spec_.parameters.weight, product_.map(), band, false);
    else
      convolve(in, taps_, weights_, product_.map(), band, false);
  }

  void add_moments(PixelRange band) {
    const Map product = product_.map();
    for (int c = 0; c < product.channels; ++c) {
      Sums sums = sums_[c];
      for (int pixel = band.first; pixel < band.end; ++pixel) {
        const Floats a = even(product.at(pixel)[c]);
        const Floats b = odd(product.at(pixel)[c]);
        sums.plain += a + b;
        sums.with_product += a * a + b * b;
      }
      sums_[c] = sums;
    }
  }

  void use_batch_statistics() {
    for (int c = 0; c < channels(); ++c) {
      const float mean = total(sums_[c].plain) / count();
      // The mean of the squares less the square of the mean; rounding can take this slightly below
      // zero, which would spoil the root.
      const float variance = std::max(total(sums_[c].with_product) / count() - mean * mean, 0.0F);
      set_norm(c, mean, variance);
      if (spec_.keeps_statistics == 0) continue;
      spec_.mean[c] += kStatisticsRate * (mean - spec_.mean[c]);
      spec_.variance[c] += kStatisticsRate * (variance - spec_.variance[c]);
    }
  }

  // Folds normalisation, gain and bias into one line. Leaving kEpsilon aside, mean 2, variance 4,
  // gain 3 and bias 1 give scale 1.5 and shift -2, so a product of 4 becomes 4, the same as 3 * (4
  // - 2) / 2 + 1.
  void set_norm(int c, float mean, float variance) {
    const UnitArrays& parameters = spec_.parameters;
    const float inverse = 1.0F / std::sqrt(variance + kEpsilon);
    const float scale = parameters.gain[c] * inverse;
    norms_[c] = {mean, inverse, scale, parameters.bias[c] - mean * scale, parameters.slope[c],
                 0,    0};
  }

  void activate(PixelRange band) {
    const Map product = product_.map();
    const Map out = output.value.map();
    for (int pixel = band.first; pixel < band.end; ++pixel) {
      for (int c = 0; c < out.channels; ++c) {
        const auto rectified = [norm = norms_[c]](Floats z) {
          const Floats y = z * norm.scale + norm.shift;
          return y > 0 ? y : y * norm.slope;
        };
        const Batch z = product.at(pixel)[c];
        out.at(pixel)[c] = narrow(rectified(even(z)), rectified(odd(z)));
      }
    }
  }

  // Must see the gradient before reach_product overwrites it. passed is the gradient before the
  // rectifier; the slope gathers error * y where y is not positive, since the output there is y *
  // slope.
  void add_norm_gradients(PixelRange band) {
    const Map product = product_.map();
    const Map gradient = output.gradient.map();
    constexpr int kRun = 4;  // pixels summed in registers; more would defeat the prefetcher
    for (int first = band.first; first < band.end; first += kRun) {
      for (int c = 0; c < product.channels; ++c) {
        const Norm norm = norms_[c];
        Sums sums = sums_[c];
        const auto add_half = [&](Floats z, Floats error) {
          const Floats y = z * norm.scale + norm.shift;
          const Floats passed = y > 0 ? error : error * norm.slope;
          sums.plain += passed;
          sums.with_product += passed * z;
          sums.slope = y > 0 ? sums.slope : sums.slope + error * y;
        };
        for (int pixel = first; pixel < std::min(first + kRun, band.end); ++pixel) {
          add_half(even(product.at(pixel)[c]), even(gradient.at(pixel)[c]));
          add_half(odd(product.at(pixel)[c]), odd(gradient.at(pixel)[c]));
        }
        sums_[c] = sums;
      }
    }
  }

  void finish_norm_gradients() {
    for (int c = 0; c < channels(); ++c) {
      Norm& norm = norms_[c];
      const float bias = total(sums_[c].plain);
      // The gain multiplies (product - mean) * inverse_deviation, so its gradient follows from the
      // two sums without another pass over the pixels.
      const float gain = (total(sums_[c].with_product) - norm.mean * bias) * norm.inverse_deviation;
      // Adds to the caller's arrays, which are not cleared here.
      spec_.gradients.bias[c] += bias;
      spec_.gradients.gain[c] += gain;
      spec_.gradients.slope[c] += total(sums_[c].slope);
      // Moving one product also moves the batch's mean and variance; pull and push are that effect
      // written as a line in the product. With scale 1.5, inverse deviation 0.5, mean 2, count 32,
      // a gain sum of 64 and a bias sum of 32, pull is -1.5 and push is -1.5 + 3 = 1.5.
      norm.pull = -norm.scale * norm.inverse_deviation * gain / count();
      norm.push = -norm.scale * bias / count() - norm.pull * norm.mean;
    }
  }

  // Turns the output's gradient into the product's, in place.
  void reach_product(PixelRange band) {
    const Map product = product_.map();
    const Map gradient = output.gradient.map();
    for (int pixel = band.first; pixel < band.end; ++pixel) {
      for (int c = 0; c < product.channels; ++c) {
        const auto through = [norm = norms_[c]](Floats z, Floats error) {
          // The side of the rectifier is worked out again from the product, by the same formula as
          // in activate.
          const Floats passed = z * norm.scale + norm.shift > 0 ? error : error * norm.slope;
          return passed * norm.scale + (z * norm.pull + norm.push);
        };
        const Batch z = product.at(pixel)[c];
        Batch& error = gradient.at(pixel)[c];
        error = narrow(through(even(z), even(error)), through(odd(z), odd(error)));
      }
    }
  }

  void reach_weights(PixelRange band) {
    const auto add_gradient = spec_.depthwise != 0 ? add_depthwise_gradient : add_weight_gradient;
    add_gradient(as_input(input_.value), taps_, output.gradient.map(), band,
                 spec_.gradients.weight);
  }

  // Runs the convolution backwards as another convolution: each input pixel gathers, through
  // inverse_, the output pixels that read it.
  void reach_input() {
    const Map to = as_input(input_.gradient);
    const Map from = output.gradient.map();
    const float* weight = spec_.parameters.weight;
    if (spec_.depthwise != 0) {
      convolve_depthwise(from, inverse_, weight, to, {0, to.pixels}, input_.must_accumulate());
      return;
    }
    // Weights lie as [output channel][tap][input channel]. Swapping the counts and strides of the
    // two channel axes transposes them without moving the source; depthwise weights need no swap,
    // as their channels do not mix.
    weights_.pack(weight, {to.channels, 1}, {taps_.count, to.channels},
                  {channels(), taps_.count * to.channels});
    convolve(from, inverse_, weights_, to, {0, to.pixels}, input_.must_accumulate());
  }

  Tensor& input_;
  UnitSpec spec_;
  Shape in_shape_;
  Storage product_;
  Taps taps_;
  Taps inverse_;
  PackedWeights weights_;
  std::vector<Norm> norms_;
  std::vector<Sums> sums_;
  int band_ = 0;
  // Set by forward, so that backward takes the path that matches the statistics in norms_.
  bool uses_batch_ = false;
};

// A window covers only its cells inside the map; its first cell always is.
class MaxPool final : public Node {
 public:
  MaxPool(Tensor& input, Shape shape, Window window)
      : Node(shape),
        input_(input),
        taps_(window_taps(input.shape, shape, window)),
        tiles_(window.height == window.stride_y && window.width == window.stride_x) {}

  void forward(bool /*frozen*/) override {
    const Map in = input_.value.map();
    const Map out = output.value.map();
    const auto larger = [](Floats a, Floats b) { return a > b ? a : b; };
    for (int pixel = 0; pixel < out.pixels; ++pixel) {
      Batch* best = out.at(pixel);
      std::copy_n(in.at(taps_.of(pixel)[0]), out.channels, best);
      for (int tap = 1; tap < taps_.count; ++tap) {
        // The zero pixel must not compete, or it would win over a window whose values are all
        // negative.
        if (taps_.of(pixel)[tap] == in.pixels) continue;
        const Batch* cell = in.at(taps_.of(pixel)[tap]);
        for (int c = 0; c < out.channels; ++c)
          best[c] =
              narrow(larger(even(best[c]), even(cell[c])), larger(odd(best[c]), odd(cell[c])));
      }
    }
  }

  // The first cell that holds the maximum takes the whole gradient.
  void backward() override {
    using Halves = uint16_t __attribute__((vector_size(sizeof(Batch))));
    const Map in = input_.value.map();
    const Map to = input_.gradient.map();
    const Map out = output.value.map();
    const bool accumulate = input_.must_accumulate();
    // Overlapping windows add into the same cell, and gaps between windows leave cells that
    // nothing writes, so the map must start at zero. Windows that tile write straight into their
    // cells, zeros included.
    if (!accumulate && !tiles_) std::fill(to.at(0), to.at(to.pixels), Batch{});
    for (int pixel = 0; pixel < out.pixels; ++pixel) {
      // What is still to be handed out, kept in the output's gradient itself, which is used up on
      // the way.
      Batch* left = output.gradient.map().at(pixel);
      for (int tap = 0; tap < taps_.count; ++tap) {
        const int cell = taps_.of(pixel)[tap];
        if (cell == in.pixels) continue;
        for (int c = 0; c < out.channels; ++c) {
          // Compares 16-bit halves, so each sample finds its own maximum. The pooled value is a
          // bit-exact copy of a cell, so equality holds. With cells 1, 3, 3 the second takes the
          // gradient, the XOR clears it from left, and the third gets zero.
          const Batch taken =
              left[c] & reinterpret_cast<Batch>(reinterpret_cast<Halves>(in.at(cell)[c]) ==
                                                reinterpret_cast<Halves>(out.at(pixel)[c]));
          left[c] ^= taken;
          to.at(cell)[c] = accumulate || !tiles_ ? add(to.at(cell)[c], taken) : taken;
        }
      }
    }
  }

 private:
  Tensor& input_;
  Taps taps_;
  bool tiles_;  // every cell lies in exactly one window
};

// Both inputs must have the same shape; the output takes the first one's. The gradient of a sum
// reaches both unchanged.
class Sum final : public Node {
 public:
  Sum(Tensor& first, Tensor& second) : Node(first.shape), first_(first), second_(second) {}

  void forward(bool /*frozen*/) override {
    const Map a = first_.value.map();
    const Map out = output.value.map();
    std::transform(a.at(0), a.at(a.pixels), second_.value.map().data, out.data, add);
  }

  void backward() override {
    const Map from = output.gradient.map();
    for (Tensor* input : {&first_, &second_})
      pass_on(from.data, input->gradient.map().data, from.pixels * from.channels,
              input->must_accumulate());
  }

 private:
  Tensor& first_;
  Tensor& second_;
};

// Joins the inputs along the channels, in the order given: inputs of 8 and 16 channels start at
// offsets 0 and 8 of each pixel. Their channels must add up to the output's, and their pixel
// counts must match it.
class Concat final : public Node {
 public:
  Concat(std::vector<Tensor*> inputs, Shape shape) : Node(shape), inputs_(std::move(inputs)) {}

  void forward(bool /*frozen*/) override {
    int offset = 0;
    for (Tensor* input : inputs_) {
      const Map in = input->value.map();
      for (int pixel = 0; pixel < in.pixels; ++pixel)
        std::copy_n(in.at(pixel), in.channels, output.value.map().at(pixel) + offset);
      offset += in.channels;
    }
  }

  void backward() override {
    int offset = 0;
    for (Tensor* input : inputs_) {
      const Map to = input->gradient.map();
      const bool accumulate = input->must_accumulate();
      for (int pixel = 0; pixel < to.pixels; ++pixel)
        pass_on(output.gradient.map().at(pixel) + offset, to.at(pixel), to.channels, accumulate);
      offset += to.channels;
    }
  }

 private:
  std::vector<Tensor*> inputs_;
};

}  // namespace

Storage::Storage(Shape shape) : map_{nullptr, shape.height * shape.width, shape.channels} {
  constexpr size_t kHugePage = size_t{2} << 20;
  // One batch beyond the zero pixel is read as the partner of an odd last channel.
  const size_t bytes = (size_t{1} * (map_.pixels + 1) * map_.channels + 1) * sizeof(Batch);
  // Below 512 KiB the alignment of a vector is enough; larger maps start on a huge page.
  const size_t alignment = bytes < kHugePage / 4 ? sizeof(Batch) : kHugePage;
  // aligned_alloc wants a multiple of the alignment, so 3 MiB becomes 4 MiB.
  const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  memory_.reset(std::aligned_alloc(alignment, rounded));
  if (!memory_) throw std::bad_alloc();
  // Comes before memset, whose first touch makes the kernel provide the pages. It is a hint, so
  // its result can be ignored.
  if (alignment == kHugePage) madvise(memory_.get(), rounded, MADV_HUGEPAGE);
  map_.data = static_cast<Batch*>(std::memset(memory_.get(), 0, bytes));
}

// The node keeps a reference to its input, which must stay at its address for as long as the node
// lives.
std::unique_ptr<Node> make_unit(Tensor& input, Shape shape, Window window, const UnitSpec& spec) {
  return std::make_unique<Unit>(input, shape, window, spec);
}

std::unique_ptr<Node> make_max_pool(Tensor& input, Shape shape, Window window) {
  return std::make_unique<MaxPool>(input, shape, window);
}

std::unique_ptr<Node> make_sum(Tensor& first, Tensor& second) {
  return std::make_unique<Sum>(first, second);
}

std::unique_ptr<Node> make_concat(std::vector<Tensor*> inputs, Shape shape) {
  return std::make_unique<Concat>(std::move(inputs), shape);
}

}  // namespace kernels

// One naive reference for each op, over two batch items and sizes that fill no whole vector.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "mrax/mrax_access.h"
#include "tests/support/layer_contract.h"

namespace support {
namespace {

using namespace MRAX;

// References that depend on these extents use kShape itself; the others take b.shape(), which a
// Draw may replace.
constexpr tensor_shape kShape{2, 21, 3, 5};
constexpr const char* kName = "layer";

// Calls a dispatcher of one input and one output.
template <typename Dispatcher, typename... Arguments>
auto call(LayerBench& b, Dispatcher op, const Input& x, Arguments... arguments) {
  // The closure keeps the tensor pointer and not the Input, so the Input may be gone by the time
  // the layer runs; the tensor must still belong to the workspace.
  return [=, ws = b.ws(), in = x.tensor](_vtensor_* out) {
    return op(kName, ws, in, out, arguments...);
  };
}

// The same with a parameter record, which it keeps.
template <typename Dispatcher, typename Param>
auto call_with(LayerBench& b, Dispatcher op, const Input& x, Param param) {
  // The record lives in the closure, so its address is good for each run, and `mutable` makes that
  // address a pointer to non-const.
  return [=, ws = b.ws(), in = x.tensor](_vtensor_* out) mutable {
    return op(kName, ws, in, out, &param);
  };
}

// Serves the dispatchers that share the signature of ops_esum. The list is copied into the
// closure, so `inputs` need not outlive this call.
auto call_list(LayerBench& b, decltype(ops_esum)* op, const std::vector<Input>& inputs) {
  TensorList list;
  for (const Input& x : inputs) list.push_back(x.tensor);
  return [=, ws = b.ws()](_vtensor_* out) { return op(kName, ws, &list, out); };
}

// `f` gets the value and its channel. It is called only in here, so a case may let it capture its
// parameter inputs by reference; `run` is called later and must own what it uses.
Layer element_wise(const Input& x, std::function<int32_t(_vtensor_*)> run,
                   const std::function<double(double, int)>& f) {
  return {.run = std::move(run),
          .expected = Values::generate(x.shape, [&](Index i) { return f(x(i), i.c); }),
          .in_place = x.tensor};
}

Layer kept_record(Layer layer) {
  layer.any_record = false;
  return layer;
}

// For the uint8 kernels that keep their codes and leave the records to the caller.
Layer moving(const Input& x, const std::function<int32_t(_vtensor_*)>& run,
             const tensor_shape& shape, const std::function<double(Index)>& at) {
  const auto with_record = [=, record = x.tensor->quant](_vtensor_* out) {
    // Set before the run, because holds() reads the codes by the output's own record and fails
    // when its scale is not positive.
    out->quant = record;
    return run(out);
  };
  return kept_record({with_record, Values::generate(shape, at), x.tensor->quant});
}

// Slope 0 makes this a plain relu, which is how the relu case uses it.
double leaky(double x, double slope) { return x > 0 ? x : slope * x; }

Layer data(LayerBench& b, uint32_t channels) {
  const tensor_shape shape{2, channels, 5, 7};
  const std::vector<uint8_t> pixels = b.random_codes(tensor_count(&shape));
  // The Values part stays empty, as the reference reads `pixels` directly. With scale 1 and zero
  // point 0 a code is its own value.
  const Input image{{}, b.codes(shape, pixels, quant_of(1, 0))};
  const Input mean = b.per_channel(channels, 100, 140);
  // The layer's scale is a float, and 0.03 is none: the reference takes the float's own value, for
  // a code near a half can tell the two apart.
  constexpr float kScale = 0.03f;
  return {call(b, ops_data, image, mean.tensor, kScale), Values::generate(shape, [&](Index i) {
            // The pixels are in NHWC order, the expected values in NCHW. A pixel of 200 with a
            // mean of 120 gives 80 * 0.03 = 2.4.
            return (pixels[offset_nhwc_nhwc(&shape, i.n, i.y, i.x, i.c)] - mean[i.c]) * kScale;
          })};
}

// Each entry holds a name, a mask of the kernels that it is for, and a builder that draws its
// tensors once it gets a bench. Within a builder the inputs are drawn in the order of their
// declarations, so swapping two of them changes the random values of both.
std::vector<LayerCase> element_cases() {
  return {
      {"data_gray", kAll, [](LayerBench& b) { return data(b, 1); }},
      {"data_colour", kAll, [](LayerBench& b) { return data(b, 3); }},
      {"data_four_channels", kAll, [](LayerBench& b) { return data(b, 4); }},
      {"relu", kAll,
       [](LayerBench& b) {
         const Input x = b.input(b.shape());
         return element_wise(x, call(b, ops_relu, x), [](double v, int) { return leaky(v, 0); });
       }},
      {"reluma", kNhwc | kUint8,
       [](LayerBench& b) {
         const Input x = b.input(b.shape());
         // The uint8 kernel ignores the clip.
         const double top = b.quantized() ? HUGE_VAL : 2;
         // An infinite top leaves only the cut at zero: 3 becomes 2 on the float kernel and stays
         // 3 on the uint8 one.
         return element_wise(x, call(b, ops_reluma, x, 2.0f),
                             [=](double v, int) { return std::clamp(v, 0.0, top); });
       }},
      {"prelu", kAll,
       [](LayerBench& b) {
         const Input x = b.input(b.shape()), slope = b.per_channel(b.shape().c, -0.5, 1.5);
         return element_wise(x, call(b, ops_prelu, x, slope.tensor),
                             [&](double v, int c) { return leaky(v, slope[c]); });
       }},
      {"leaky_relu", kAll,
       [](LayerBench& b) {
         const Input x = b.input(b.shape());
         return element_wise(x, call(b, ops_leaky_relu, x, 0.25f),
                             [](double v, int) { return leaky(v, 0.25); });
       }},
      {"swish", kFloat,
       [](LayerBench& b) {
         const Input x = b.input(b.shape());
         return element_wise(x, call(b, ops_swish, x),
                             [](double v, int) { return v / (1 + std::exp(-v)); });
       }},
      {"tanh", kFloat,
       [](LayerBench& b) {
         const Input x = b.input(b.shape());
         return element_wise(x, call(b, ops_nolinear_map, x, "tanh", nullptr),
                             [](double v, int) { return std::tanh(v); });
       }},
      {"scale", kAll,
       [](LayerBench& b) {
         const Input x = b.input(b.shape()), scale = b.per_channel(b.shape().c, -2, 2),
                     bias = b.per_channel(b.shape().c);
         return element_wise(x, call(b, ops_scale, x, scale.tensor, bias.tensor),
                             [&](double v, int c) { return v * scale[c] + bias[c]; });
       }},
      {"scale_without_bias", kAll,
       [](LayerBench& b) {
         const Input x = b.input(b.shape()), scale = b.per_channel(b.shape().c);
         return element_wise(x, call(b, ops_scale, x, scale.tensor, nullptr),
                             [&](double v, int c) { return v * scale[c]; });
       }},
      {"batchnorm", kAll,
       [](LayerBench& b) {
         // The deviations start at 0.3, which keeps the divisor in the reference well away from
         // zero.
         const Input x = b.input(b.shape()), mean = b.per_channel(b.shape().c),
                     deviation = b.per_channel(b.shape().c, 0.3, 3);
         return element_wise(x, call(b, ops_batchnorm, x, mean.tensor, deviation.tensor),
                             [&](double v, int c) { return (v - mean[c]) / deviation[c]; });
       }},
      {"power_linear", kAll,
       [](LayerBench& b) {
         // The record holds factor, shift and exponent, as the reference applies them: 3 gives 3 *
         // 0.5 + 1 = 2.5 here, and 2.5 squared = 6.25 in the next case.
         const Input x = b.input(b.shape());
         return element_wise(x, call_with(b, ops_power, x, power_param{0.5f, 1, 1}),
                             [](double v, int) { return v * 0.5 + 1; });
       }},
      {"power_square", kFloat,
       [](LayerBench& b) {
         const Input x = b.input(b.shape());
         return element_wise(x, call_with(b, ops_power, x, power_param{0.5f, 1, 2}),
                             [](double v, int) { return std::pow(v * 0.5 + 1, 2); });
       }},
  };
}

// The sum of f over the channels [first, last] of i's pixel.
double channel_sum(const Values& x, Index i, int first, int last, double (*f)(double)) {
  double sum = 0;
  // `i` is a copy, so its channel can serve as the loop variable. Channels outside the tensor add
  // zero, which lets callers pass a range that hangs over either end.
  for (i.c = first; i.c <= last; ++i.c) sum += x.contains(i) ? f(x(i)) : 0;
  return sum;
}

Layer lrn(LayerBench& b, int32_t size, float beta) {
  const Input x = b.input(b.shape());
  // Size 5 reaches two channels to each side. Size 4 gives 3 / 2 = 1, so an even size covers the
  // same three channels as size 3.
  const int half = (size - 1) / 2;
  return {call_with(b, ops_lrn, x, lrn_param{2, size, 0.5f, beta}),
          Values::generate(x.shape, [&](Index i) {
            // The factor 0.5 is applied to the plain sum of squares, without a division by the
            // size. A value of 2 among zeros gives 2 * (2 + 0.5 * 4)^-0.75, about 0.707.
            return x(i) * std::pow(2 + 0.5 * channel_sum(x, i, i.c - half, i.c + half,
                                                         [](double v) { return v * v; }),
                                   -beta);
          })};
}

Layer softmax(LayerBench& b) {
  const Input x = b.input(b.shape());
  return {.run = call(b, ops_softmax, x),
          .expected = Values::generate(x.shape,
                                       [&](Index i) {
                                         // The uint8 kernel is held to its input, unchanged; only
                                         // the float kernels are held to the exponentials. The
                                         // sum's upper bound is one past the last channel, which
                                         // channel_sum counts as zero.
                                         return b.quantized()
                                                    ? x(i)
                                                    : std::exp(x(i)) /
                                                          channel_sum(x, i, 0, x.shape.c, std::exp);
                                       }),
          .in_place = x.tensor};
}

// With a null deviation the kernel measures mean and variance itself, for each channel of each
// batch item over its pixels. The reference does the same and does not use the mean tensor that
// the call passes.
Layer measured_batchnorm(LayerBench& b) {
  const Input x = b.input(kShape);
  const Values expected = Values::generate(kShape, [&](Index i) {
    const int pixels = kShape.h * kShape.w;
    double mean = 0, squares = 0;
    for (int p = 0; p < pixels; ++p) {
      // The offset is that of the channel's first pixel; in NCHW order the other pixels of the
      // plane follow it directly.
      const double v = x[offset_nchw_nc(&kShape, i.n, i.c) + p];
      mean += v / pixels;
      squares += v * v / pixels;
    }
    // The variance is the mean of the squares less the square of the mean: values 1 and 3 give 5 -
    // 4 = 1. The 1e-5 keeps the root above zero for a constant channel.
    return (x(i) - mean) / std::sqrt(squares - mean * mean + 1e-5);
  });
  return {.run = call(b, ops_batchnorm, x, b.per_channel(kShape.c).tensor, nullptr),
          .expected = expected,
          .tolerance = 1e-4};
}

Layer inner_product(LayerBench& b) {
  constexpr tensor_shape kIn{2, 5, 2, 3};
  constexpr uint32_t kDepth = 30, kOutputs = 7;
  const bool planar = b.backend() == kBackendCopt;
  const Input x = b.input(kIn), bias = b.per_channel(kOutputs);
  // The two kernel families store the weights transposed to each other, and the reference below
  // indexes them accordingly.
  const Input w = b.random_floats(planar ? tensor_shape{1, 1, kOutputs, kDepth}
                                         : tensor_shape{1, 1, kDepth, kOutputs});
  return {call(b, ops_innerproduct, x, w.tensor, bias.tensor),
          Values::generate({2, kOutputs, 1, 1}, [&](Index o) {
            double sum = bias[o.c];
            for (int k = 0; k < int(kDepth); ++k) {
              // kDepth is 5 * 2 * 3 = 30, the whole of one batch item. The planar backend flattens
              // it in NCHW order, the others in NHWC: there k = 22 is channel 22 % 5 = 2, row 22 /
              // 15 = 1, column 22 / 5 % 3 = 1.
              sum += planar ? x[o.n * kDepth + k] * w({0, 0, o.c, k})
                            : x({o.n, k % 5, k / 15, k / 5 % 3}) * w({0, 0, k, o.c});
            }
            return sum;
          })};
}

// Sums or multiplies inputs of the given shapes; the last index of a short axis repeats.
Layer combine(LayerBench& b, decltype(ops_esum)* op, const std::vector<tensor_shape>& shapes) {
  // Inputs of the whole shape take the bench's; one that broadcasts keeps them all at kShape.
  const bool whole = std::ranges::all_of(shapes, [](const tensor_shape& s) { return s == kShape; });
  const tensor_shape out = whole ? b.shape() : kShape;
  std::vector<Input> inputs;
  for (const tensor_shape& shape : shapes) inputs.push_back(b.input(shape == kShape ? out : shape));
  const Values expected = Values::generate(out, [&](Index i) {
    // Starts from the neutral element, 0 for the sum and 1 for any other op, which is taken as a
    // product.
    double result = op == ops_esum ? 0 : 1;
    for (const Input& x : inputs) {
      // An axis of extent 1 reads index 0 throughout, which is broadcasting. An axis of 2 rows
      // against 3 reads rows 0, 1 and 1.
      const auto clip = [](int index, uint32_t extent) { return std::min(index, int(extent) - 1); };
      const double v = x(
          {clip(i.n, x.shape.n), clip(i.c, x.shape.c), clip(i.y, x.shape.h), clip(i.x, x.shape.w)});
      result = op == ops_esum ? result + v : result * v;
    }
    return result;
  });
  // Scale 0.08 with zero point 131 spans -10.48 to 9.92; results beyond that saturate, in the
  // reference as well. Only a last input of the whole shape is offered for running in place, since
  // a shorter one cannot hold the result.
  return {call_list(b, op, inputs), expected, quant_of(0.08f, 131),
          shapes.back() == kShape ? inputs.back().tensor : nullptr};
}

Layer concat(LayerBench& b, const std::vector<uint32_t>& channels) {
  std::vector<Input> inputs;
  tensor_shape shape{2, 0, 3, 5};
  for (const uint32_t c : channels) {
    inputs.push_back(b.input({2, c, 3, 5}));
    shape.c += c;
  }
  const Values expected = Values::generate(shape, [&](Index i) {
    auto x = inputs.begin();
    // Each input that is passed over takes its channels off the index: with 19, 8 and 3 channels,
    // output channel 25 is channel 6 of the second. The walk ends because the output has just as
    // many channels as the inputs together.
    for (; !x->contains(i); ++x) i.c -= int(x->shape.c);
    return (*x)(i);
  });
  // The output takes the second input's record, so with the bench's own records the first input
  // must be rescaled while the second can keep its codes. At least two inputs are needed.
  return {call_list(b, ops_concat, inputs), expected, inputs[1].tensor->quant};
}

std::vector<LayerCase> channel_and_list_cases() {
  const auto combined = [](decltype(ops_esum)* op, const std::vector<tensor_shape>& shapes) {
    // Captured by value, because the builder is called long after this function has returned.
    return [=](LayerBench& b) { return combine(b, op, shapes); };
  };
  return {
      {"softmax", kAll, softmax},
      {"lrn_by_square_roots", kFloat, [](LayerBench& b) { return lrn(b, 5, 0.75f); }},
      {"lrn_even_size", kFloat, [](LayerBench& b) { return lrn(b, 4, 0.6f); }},
      {"batchnorm_measured", kNhwc, measured_batchnorm},
      {"innerproduct", kFloat, inner_product},
      {"sum_of_1", kAll, combined(ops_esum, {kShape})},
      {"sum_of_2", kAll, combined(ops_esum, {kShape, kShape})},
      {"sum_of_8", kAll, combined(ops_esum, std::vector(8, kShape))},
      {"product_of_3", kNhwc, combined(ops_emul, {kShape, kShape, kShape})},
      {"mul_equal_shapes", kNhwc | kUint8, combined(ops_mul, {kShape, kShape})},
      {"mul_vector_first", kNhwc | kUint8, combined(ops_mul, {{1, kShape.c, 1, 1}, kShape})},
      {"mul_scalar_second", kNhwc | kUint8, combined(ops_mul, {kShape, {2, 1, 1, 1}})},
      {"mul_both_short", kNhwc | kUint8, combined(ops_mul, {{2, 1, 3, 5}, {1, kShape.c, 2, 1}})},
      {"concat_of_3", kAll,
       [](LayerBench& b) {
         return concat(b, {19, 8, 3});
       }},
      {"concat_of_5", kAll,
       [](LayerBench& b) {
         return concat(b, {1, 2, 3, 4, 5});
       }},
  };
}

// The input values under the window of output `o`.
std::vector<double> window(const Values& x, Index o, const pool_param& p) {
  std::vector<double> values;
  // Taps run row by row: in a window 3 wide, tap 5 is row 1, column 2.
  for (int tap = 0; tap < p.kernel_h * p.kernel_w; ++tap) {
    const Index i{o.n, o.c, o.y * p.stride_h - p.pad_top + tap / p.kernel_w,
                  o.x * p.stride_w - p.pad_left + tap % p.kernel_w};
    // Cells outside the input are left out and not taken as zero, so padding can neither win a
    // maximum nor weigh in an average. Each window must cover at least one cell, for both users
    // need a value to work with.
    if (x.contains(i)) values.push_back(x(i));
  }
  return values;
}

// The output is sized by ceiling division, so its last windows hang over the edge.
Layer max_pool(LayerBench& b, const tensor_shape& in, const pool_param& p, bool indexed = false) {
  const auto extent = [](int size, int kernel, int stride, int pad) {
    // Size 12 with kernel 3, stride 2 and no padding gives 10 / 2 + 1 = 6, where rounding down
    // would give 5; the sixth window starts at 10 and has one cell outside. The same padding is
    // assumed at both ends of an axis.
    return uint32_t((size + 2 * pad - kernel + stride - 1) / stride + 1);
  };
  const tensor_shape out{in.n, in.c, extent(int(in.h), p.kernel_h, p.stride_h, p.pad_top),
                         extent(int(in.w), p.kernel_w, p.stride_w, p.pad_left)};
  const Input x = b.input(in);
  // The index output gets a tensor of its own, but the expected values cover the maxima only.
  _vtensor_* index = indexed ? b.output(out) : nullptr;
  // `p` refers to the caller's temporary; the capture copies the record itself, so its address is
  // still good when the layer runs.
  return {
      [=, ws = b.ws()](_vtensor_* y) { return ops_maxpooling(kName, ws, x.tensor, y, index, &p); },
      Values::generate(out, [&](Index o) { return std::ranges::max(window(x, o, p)); })};
}

Layer average_pool(LayerBench& b, const tensor_shape& in, const tensor_shape& out,
                   const pool_param& p) {
  // Here the output shape comes from the caller, and windows may again hang over the edge.
  const Input x = b.input(in);
  return kept_record({call_with(b, ops_avgpooling, x, p),
                      Values::generate(out,
                                       [&](Index o) {
                                         // The divisor is the number of cells covered, not the
                                         // size of the kernel: a 2x3 window with one column inside
                                         // divides by 2.
                                         const std::vector<double> values = window(x, o, p);
                                         return std::accumulate(values.begin(), values.end(), 0.0) /
                                                double(values.size());
                                       }),
                      x.tensor->quant});
}

Layer resize(LayerBench& b, uint32_t height, uint32_t width, const interp_param& p) {
  const Input x = b.input({2, 11, 10, 4});
  const auto position = [&](int o, int in, int out) {
    // A single output row or column gets scale 0, which avoids a division by zero and reads
    // position 0. Aligned corners map last to last: from 10 rows to 4 the scale is 9 / 3 = 3, so
    // row 3 reads row 9.
    const double scale = out < 2 ? 0 : p.align_corners ? (in - 1.0) / (out - 1) : double(in) / out;
    // Half-pixel centres can fall outside: from 10 rows to 20, row 0 lands at -0.25 and row 19 at
    // 9.25, which the clamp moves to 0 and 9.
    const double at = p.half_pixel_centers ? (o + 0.5) * scale - 0.5 : o * scale;
    // The clamp also keeps the rounded-up neighbour inside the input. Flooring for `nearest` makes
    // both blend weights zero, so the same interpolation below returns the one pixel.
    return std::clamp(p.nearest ? std::floor(at) : at, 0.0, in - 1.0);
  };
  const Values expected = Values::generate({2, 11, height, width}, [&](Index o) {
    const double y = position(o.y, 10, int(height)), u = position(o.x, 4, int(width));
    const auto along = [&](int row) {
      // At a whole position floor and ceiling are the same column and the weight is 0.
      return std::lerp(x({o.n, o.c, row, int(u)}), x({o.n, o.c, row, int(std::ceil(u))}),
                       u - int(u));
    };
    return std::lerp(along(int(y)), along(int(std::ceil(y))), y - int(y));
  });
  // Coarse, because the uint8 kernel truncates its weights and its result to the input's codes.
  const float step = b.quantized() ? 8 * x.tensor->quant.scale : 0.2f;
  return kept_record({.run = call_with(b, ops_interp, x, p),
                      .expected = expected,
                      .record = quant_of(step, 25),
                      .codes = Codes::kWithinOne});
}

std::vector<LayerCase> spatial_cases() {
  // The flags of interp_param stand in the order align_corners, nearest, half_pixel_centers, so
  // {0, 0, 1} sets the last alone.
  std::vector<LayerCase> cases = {
      {"maxpool_3x3_s1_padded", kAll,
       [](LayerBench& b) {
         return max_pool(b, {2, 3, 8, 11}, {3, 3, 1, 1, 1, 1});
       }},
      {"maxpool_3x3_s2", kAll,
       [](LayerBench& b) {
         return max_pool(b, {2, 17, 12, 9}, {3, 3, 2, 2});
       }},
      {"maxpool_2x4_s1x3", kAll,
       [](LayerBench& b) {
         return max_pool(b, {2, 5, 6, 15}, {2, 4, 1, 3, 0, 1});
       }},
      {"maxpool_indexed", kAll,
       [](LayerBench& b) {
         return max_pool(b, kShape, {2, 2, 2, 2}, true);
       }},
      {"avgpool", kAll,
       [](LayerBench& b) {
         // The last of the three output columns starts at input column 4, so only one column of
         // its window lies inside.
         return average_pool(b, kShape, {2, 21, 2, 3}, {2, 3, 1, 2});
       }},
      {"avgpool_289_taps", kAll,
       [](LayerBench& b) {
         // 17 * 17 = 289 codes can add up to 289 * 255 = 73695, more than 16 bits hold.
         return average_pool(b, {1, 3, 17, 17}, {1, 3, 1, 1}, {17, 17});
       }},
      {"resize_up", kAll, [](LayerBench& b) { return resize(b, 23, 9, {}); }},
      {"resize_down_aligned", kAll, [](LayerBench& b) { return resize(b, 4, 3, {1}); }},
      {"resize_to_one_row_aligned", kAll, [](LayerBench& b) { return resize(b, 1, 7, {1}); }},
      {"resize_to_same_size", kAll, [](LayerBench& b) { return resize(b, 10, 4, {}); }},
      {"resize_half_pixel", kFloat,
       [](LayerBench& b) {
         return resize(b, 20, 7, {0, 0, 1});
       }},
      {"resize_aligned_half_pixel", kFloat,
       [](LayerBench& b) {
         return resize(b, 2, 2, {1, 0, 1});
       }},
      {"resize_nearest", kFloat,
       [](LayerBench& b) {
         return resize(b, 20, 8, {0, 1});
       }},
  };
  // Counts of 8 and 16 fill groups of eight, 4 and 36 only groups of four, and 1 and 7 neither.
  for (const uint32_t c : {1, 4, 7, 8, 16, 36}) {
    cases.push_back({"maxpool_2x2_c" + std::to_string(c), kAll, [c](LayerBench& b) {
                       return max_pool(b, {2, c, 9, 11}, {2, 2, 2, 2});
                     }});
  }
  return cases;
}

// The second of two slices along `axis`.
Layer split(LayerBench& b, int32_t axis, const tensor_shape& first, const tensor_shape& second,
            Index offset) {
  const Input x = b.input(kShape);
  // The first slice goes to a tensor that is not compared. The list is built inside the closure,
  // because the second slice is the output known only at the run.
  const auto run = [=, ws = b.ws(), other = b.output(first)](_vtensor_* out) {
    const TensorList slices{other, out};
    return ops_tensorflow_split(kName, ws, x.tensor, &slices, axis);
  };
  return moving(x, run, second, [&](Index i) {
    // `offset` is where the second slice begins: 8 makes its channel 0 the input's channel 8. Only
    // c and y are applied, which suits the axes used here, channels and rows.
    return x({i.n, i.c + offset.c, i.y + offset.y, i.x});
  });
}

std::vector<LayerCase> moving_cases() {
  return {
      {"reshape", kAll,
       [](LayerBench& b) {
         const Input x = b.input({2, 3, 2, 2});
         // The elements keep their NHWC order on each backend: output channel 10 is channel 10 % 3
         // = 1, row 10 / 6 = 1, column 10 / 3 % 2 = 1.
         return moving(x, call(b, ops_reshape, x), {2, 12, 1, 1}, [&](Index i) {
           return x({i.n, i.c % 3, i.c / 6, i.c / 3 % 2});
         });
       }},
      {"padding", kNchw | kUint8,
       [](LayerBench& b) {
         // The output has 24 channels for the input's 21. The three extra ones must read as a real
         // zero, which in uint8 is the record's zero point and not code 0.
         const Input x = b.input(kShape);
         return moving(x, call(b, ops_padding, x), {2, 24, 3, 5},
                       [&](Index i) { return x.contains(i) ? x(i) : 0; });
       }},
      {"pad", kAll,
       [](LayerBench& b) {
         const Input x = b.input(kShape);
         const double fill = b.quantized() ? -HUGE_VAL : 0;  // the lowest code
         // The first four numbers pad before n, c, y and x, the last four after them: 2 + 1 + 0 =
         // 3 items, 21 + 2 + 1 = 24 channels, 3 + 0 + 2 = 5 rows and 5 + 1 + 3 = 9 columns. The
         // reference takes off the leading four to find the source.
         return moving(x, call_with(b, ops_pad, x, pad_param{1, 2, 0, 1, 0, 1, 2, 3}),
                       {3, 24, 5, 9}, [&](Index o) {
                         const Index i{o.n - 1, o.c - 2, o.y, o.x - 1};
                         return x.contains(i) ? x(i) : fill;
                       });
       }},
      {"split_channels", kAll,
       [](LayerBench& b) {
         return split(b, 1, {2, 8, 3, 5}, {2, 13, 3, 5}, {.c = 8});
       }},
      {"split_rows", kAll,
       [](LayerBench& b) {
         return split(b, 2, {2, 21, 1, 5}, {2, 21, 2, 5}, {.y = 1});
       }},
      {"shuffle", kFloat,
       [](LayerBench& b) {
         const Input x = b.input(kShape);
         return moving(x, call(b, ops_shufflechannel, x, 3), kShape, [&](Index i) {
           // Three groups of 7 channels are interleaved: outputs 0, 1, 2, 3 read channels 0, 7,
           // 14, 1. This holds only for 21 channels, hence kShape.
           return x({i.n, i.c % 3 * 7 + i.c / 3, i.y, i.x});
         });
       }},
      {"space2depth", kNhwc | kUint8,
       [](LayerBench& b) {
         const Input x = b.input({2, 3, 4, 6});
         return moving(x, call_with(b, ops_space2depth, x, space2depth_param{2}), {2, 12, 2, 3},
                       [&](Index i) {
                         // Each 2x2 block becomes four runs of 3 channels, row by row: output
                         // channel 10 is channel 1 of the block's lower right pixel, as 10 / 6 = 1
                         // and 10 / 3 % 2 = 1.
                         return x({i.n, i.c % 3, i.y * 2 + i.c / 6, i.x * 2 + i.c / 3 % 2});
                       });
       }},
      {"depth2space", kNhwc | kUint8,
       [](LayerBench& b) {
         const Input x = b.input({2, 12, 2, 3});
         return moving(x, call_with(b, ops_depth2space, x, depth2space_param{2}), {2, 3, 4, 6},
                       [&](Index i) {
                         // The inverse of space2depth: output row 1, column 0, channel 2 reads
                         // channel (1 * 2 + 0) * 3 + 2 = 8 of pixel 0, 0.
                         return x({i.n, (i.y % 2 * 2 + i.x % 2) * 3 + i.c, i.y / 2, i.x / 2});
                       });
       }},
  };
}

}  // namespace

// Collecting the cases makes no tensor and runs no layer, since each entry only holds its builder;
// one list can therefore serve several benches.
std::vector<LayerCase> all_layer_cases() {
  std::vector<LayerCase> cases;
  for (const auto& family :
       {element_cases(), channel_and_list_cases(), spatial_cases(), moving_cases()}) {
    cases.insert(cases.end(), family.begin(), family.end());
  }
  return cases;
}

}  // namespace support

// Every uint8 convolution against one naive reference, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "impl_qopt/qopt_conv.h"
#include "impl_qopt/qopt_wide_tile.h"
#include "mrax/mrax_helpers.h"
#include "tests/impl_qopt/qopt_workspace.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace MRAX {
namespace {

using Bytes = std::vector<uint8_t>;

// Height comes first, so {5, 1} is five rows tall. The directconv kernel names put width first:
// that same kernel with stride {2, 1} is served by the one named 1x5_s1x2.
struct Extent {
  uint32_t h, w;
};

// Describes one layer in the tables below. The fields are filled by position, so their order
// matters to every table row.
struct Shape {
  Extent in;
  uint32_t in_c, out_c;
  Extent kernel = {1, 1};
  Extent stride = {1, 1};
  Extent pad_before = {0, 0};
  // Copies pad_before unless given, so a row that names one padding pads both sides alike.
  Extent pad_after = pad_before;
  bool bias = true;
  bool depthwise = false;
};

Shape unbiased(Shape shape) {
  shape.bias = false;
  return shape;
}

// Sets just the flag. The caller must give equal input and output channel counts, since output
// channel oc reads input channel oc.
Shape depthwise(Shape shape) {
  shape.depthwise = true;
  return shape;
}

std::ostream& operator<<(std::ostream& out, Extent e) { return out << e.h << 'x' << e.w; }

std::ostream& operator<<(std::ostream& out, const Shape& s) {
  return out << s.in << ", " << s.in_c << " to " << s.out_c << ", kernel " << s.kernel
             << ", stride " << s.stride << ", pads " << s.pad_before << ' ' << s.pad_after
             << (s.bias ? "" : ", no bias") << (s.depthwise ? ", depthwise" : "");
}

// Rescales in two roundings, as the kernels do. The multiplier is split into a 31-bit fraction and
// a power of two; the product is rounded with ties upward, then the power is applied and rounded
// again. For -6 at 0.25 the fraction is 0.5 and the exponent -1: the first step turns -3 into -3
// and the second sees -1.5, which becomes -1 with ties_upward and -2 without.
int64_t reference_scale(int32_t sum, float real_multiplier, bool ties_upward) {
  int exponent = 0;
  const auto multiplier = static_cast<int64_t>(std::frexp(real_multiplier, &exponent) * 0x1p31);
  // The product needs 64 bits: both factors can reach 31 bits of magnitude.
  const double high = static_cast<double>((sum * multiplier + (1 << 30)) >> 31);
  // With a positive exponent this doubles an already rounded value, so 7 at a multiplier of 1
  // becomes 4 and then 8.
  const double shifted = std::ldexp(high, exponent);
  return static_cast<int64_t>(ties_upward ? std::floor(shifted + 0.5) : std::round(shifted));
}

// A layer of random bytes in buffers of exactly their size, whose outputs span the codes.
struct Layer {
  explicit Layer(const Shape& shape, uint32_t batch = 1, uint32_t seed = 1) : shape(shape) {
    param = {.num_output = shape.out_c,
             .kernel_h = shape.kernel.h,
             .kernel_w = shape.kernel.w,
             .pad_top = shape.pad_before.h,
             .pad_left = shape.pad_before.w,
             .pad_bottom = shape.pad_after.h,
             .pad_right = shape.pad_after.w,
             .stride_h = shape.stride.h,
             .stride_w = shape.stride.w,
             .group = shape.depthwise ? shape.in_c : 1};
    in_dims = {batch, shape.in_c, shape.in.h, shape.in.w};
    // The divisions round down, so a last partial stride is dropped: 26 rows with one row of
    // padding after, kernel 3 and stride 2 give 24 / 2 + 1 = 13. The arithmetic is unsigned, so
    // the padded input must be at least as large as the kernel.
    out_dims = {
        batch, shape.out_c,
        (shape.in.h + param.pad_top + param.pad_bottom - param.kernel_h) / param.stride_h + 1,
        (shape.in.w + param.pad_left + param.pad_right - param.kernel_w) / param.stride_w + 1};
    // One filter per output channel. A depthwise filter is one channel deep, which sum_at relies
    // on.
    weight_dims = {shape.out_c, shape.depthwise ? 1 : shape.in_c, shape.kernel.h, shape.kernel.w};

    std::minstd_rand random(seed);
    const auto byte = [&] { return static_cast<uint8_t>(random() >> 8); };
    input.resize(tensor_count(&in_dims));
    weights.resize(tensor_count(&weight_dims));
    // Stays empty without a bias, so readers must test shape.bias first.
    bias.resize(shape.bias ? shape.out_c : 0);
    std::ranges::generate(input, byte);
    std::ranges::generate(weights, byte);
    // Biases run from -128 * 101 = -12928 to 127 * 101 = 12827.
    std::ranges::generate(bias, [&] { return (byte() - 128) * 101; });
    // Zero points fall in 96 to 159, near the middle of the byte range, so that differences from
    // them take both signs.
    input_zero = 96 + byte() / 4;
    weight_zero = 96 + byte() / 4;
    output_zero = 96 + byte() / 4;
    // Must come last, since it sums the whole layer from the values set above.
    fit_multiplier();
  }

  // Maps the largest absolute sum to 180, which overshoots the byte range on either side of a zero
  // point between 96 and 159, so that saturation is exercised too. The floor of 200 avoids a
  // division by zero and keeps the multiplier at 0.9 or below. Call it again after changing data
  // or zero points.
  void fit_multiplier() {
    float largest = 200;
    // Converts before taking the absolute value, because the magnitude of INT32_MIN does not fit
    // an int32.
    for (const int32_t sum : sums()) largest = std::max(largest, std::abs(static_cast<float>(sum)));
    multiplier = 180 / largest;
  }

  // Computes one output before rescaling, straight from the definition: bias plus the products of
  // offset-corrected input and weight.
  int32_t sum_at(uint32_t n, uint32_t y, uint32_t x, uint32_t oc) const {
    int32_t sum = shape.bias ? bias[oc] : 0;
    for (uint32_t tap = 0; tap < param.kernel_h * param.kernel_w; ++tap) {
      // A tap above or left of the input wraps to a huge unsigned number, so the single comparison
      // below catches all four sides. Row 0 with one row of padding gives 4294967295. A skipped
      // tap adds nothing, as if the padding held the input's zero point.
      const uint32_t iy = y * param.stride_h + tap / param.kernel_w - param.pad_top;
      const uint32_t ix = x * param.stride_w + tap % param.kernel_w - param.pad_left;
      if (iy >= in_dims.h || ix >= in_dims.w) continue;
      const uint8_t* pixel = &input[offset_nhwc_nhw(&in_dims, n, iy, ix)];
      // Weights are stored filter by filter, and within a filter tap by tap with the channels
      // together.
      const uint8_t* filter = &weights[offset_nhwc_n(&weight_dims, oc) + tap * weight_dims.c];
      for (uint32_t c = 0; c < weight_dims.c; ++c)
        sum += (pixel[shape.depthwise ? oc : c] - input_zero) * (filter[c] - weight_zero);
    }
    return sum;
  }

  // Lists the sums in the byte order of the NHWC output, so that entry i belongs to output byte i;
  // reference() also derives the channel from that position.
  std::vector<int32_t> sums() const {
    std::vector<int32_t> all;
    for (uint32_t n = 0; n < out_dims.n; ++n)
      for (uint32_t y = 0; y < out_dims.h; ++y)
        for (uint32_t x = 0; x < out_dims.w; ++x)
          for (uint32_t oc = 0; oc < out_dims.c; ++oc) all.push_back(sum_at(n, y, x, oc));
    return all;
  }

  Bytes reference() const {
    // True for the depthwise shapes that the two 3x3 kernels, with strides 1x1 and 2x2, do not
    // take.
    const bool general_depthwise =
        shape.depthwise && (param.kernel_h != 3 || param.kernel_w != 3 ||
                            param.stride_h != param.stride_w || param.stride_h > 2);
    Bytes codes;
    for (const int32_t sum : sums()) {
      // The number of codes so far, modulo the channel count, is the current channel. With 9
      // channels, 0 to 7 form a whole block and send ties upward, while channel 8 sends them away
      // from zero; with 5 channels there is no whole block.
      const bool ties_upward =
          general_depthwise && codes.size() % shape.out_c < shape.out_c / 8 * 8;
      codes.push_back(
          std::clamp<int64_t>(reference_scale(sum, multiplier, ties_upward) + output_zero, 0, 255));
    }
    return codes;
  }

  Shape shape;
  conv_param param;
  tensor_shape in_dims, out_dims, weight_dims;
  Bytes input, weights;
  std::vector<int32_t> bias;
  int input_zero, weight_zero, output_zero;
  // The full rescale factor from sum to code. Tests may overwrite it after construction, as
  // scaled() does.
  float multiplier;
};

// Fills the output beforehand, so untouched() can tell that nothing was written.
constexpr uint8_t kUnwritten = 0xA5;

// A layer's tensors on a workspace of their own.
struct Bound {
  // Binds the tensors to the layer's vectors and to this object's own output buffer. Keep the
  // layer alive as long as this object, and do not resize output.
  explicit Bound(const Layer& layer, int32_t threads = 1, int32_t xzp_threshold = kXzpNever)
      : ws(threads), param(layer.param), output(tensor_count(&layer.out_dims), kUnwritten) {
    // Sets the same threshold in every slot; a test can then change a single one.
    ws.registry->qopt_xzp_thresdhold.fill(xzp_threshold);
    const auto bind = [this](const Bytes& bytes, const tensor_shape& d) {
      _vtensor_ tensor = vtensor_ctor_dims(&ws, d.n, d.c, d.h, d.w);
      bind_u8_nhwc(&tensor, bytes.data(), d.n, d.c, d.h, d.w);
      return tensor;
    };
    in = bind(layer.input, layer.in_dims);
    out = bind(output, layer.out_dims);
    weight = bind(layer.weights, layer.weight_dims);
    // The effective multiplier is input scale * weight scale / output scale. The two halves cancel
    // without rounding, which leaves exactly layer.multiplier.
    set_current_quant(&in, layer.input_zero, 0, 0, layer.multiplier);
    set_current_quant(&weight, layer.weight_zero, 0, 0, 0.5F);
    // Sets only the next quantisation; a successful run makes it the current one, which is what
    // committed() looks for.
    set_next_quant(&out, layer.output_zero, 0, 0, 0.5F);
    if (layer.shape.bias) {
      bias = vtensor_ctor_i32(&ws, layer.bias.data(), nullptr);
      bias.shape() = {1, 1, 1, layer.shape.out_c};
    }
  }

  // Passes a null bias when the layer has none, recognised by the tensor's missing storage. run()
  // takes its bias from here so that both agree.
  ConvCall call() { return {&ws, &in, &out, &weight, bias.storage ? &bias : nullptr, &param}; }
  int32_t run() { return qopt_ops_conv_nhwc("conv", &ws, &in, &out, &weight, call().bias, &param); }

  // Repeats the selection without running anything. The 1x1 and the depthwise entry points choose
  // again among kernels of their own, so a second step resolves those two. The thresholds are read
  // at each call, so changing a slot between calls takes effect.
  ConvKernel kernel() {
    const XzpThresholds& thresholds = ws.registry->qopt_xzp_thresdhold;
    const ConvKernel chosen = choose_conv_kernel(call(), thresholds);
    if (chosen == qopt_ops_conv_nhwc_1x1) return choose_1x1_kernel(call(), thresholds);
    return chosen == qopt_ops_depthwiseconv_nhwc ? choose_depthwise_kernel(call()) : chosen;
  }

  bool committed() const { return out.quant == out.next_quant; }
  bool untouched() const { return !committed() && output == Bytes(output.size(), kUnwritten); }

  // Declared before the tensors, which are made with its address, so it is built before them and
  // destroyed after them.
  QoptWorkspace ws;
  conv_param param;
  Bytes output;
  _vtensor_ in, out, weight, bias;
};

// Runs the layer with the xzp path off and with a threshold of 1, each on one and on three
// threads. A new Bound per run keeps weights rearranged by one run from reaching the next. A fatal
// failure returns from this function only, so a looping caller that should stop has to check for
// it.
void expect_reference_result(const Layer& layer) {
  const Bytes expected = layer.reference();
  for (const int32_t threshold : {kXzpNever, 1}) {
    for (const int32_t threads : {1, 3}) {
      Bound bound(layer, threads, threshold);
      ASSERT_EQ(bound.run(), 0) << layer.shape;
      ASSERT_EQ(bound.output, expected)
          << layer.shape << ", threshold " << threshold << ", " << threads << " threads";
      EXPECT_TRUE(bound.committed());
    }
  }
}

// One table row: the shape, the kernel that must be chosen for it and the call count that it must
// cause.
struct Case {
  ConvKernel kernel;
  uint32_t calls;  // that the layer adds to the workspace's count
  Shape shape;
};

// Each kernel, and shapes that miss one of its conditions.
const Case kCases[] = {
    {qopt_ops_dwconv_nhwc_3x3_s1x1, 3, depthwise({{13, 7}, 12, 12, {3, 3}, {1, 1}, {1, 1}})},
    {qopt_ops_dwconv_nhwc_3x3_s2x2, 3,
     depthwise({{26, 12}, 19, 19, {3, 3}, {2, 2}, {0, 0}, {1, 1}})},
    {qopt_ops_depthwiseconv_nhwc_common, 3, depthwise({{6, 7}, 29, 29, {5, 5}, {1, 1}, {2, 2}})},
    {qopt_ops_depthwiseconv_nhwc_common, 3, depthwise({{4, 4}, 5, 5, {3, 3}, {1, 2}, {3, 4}})},
    {qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, 2, {{10, 22}, 20, 24}},
    {qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, 2, {{7, 7}, 20, 24}},
    {qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, 2, {{4, 4}, 6, 24}},
    {qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, 2, {{4, 4}, 8, 36}},
    {qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3, 2, {{7, 135}, 3, 36, {1, 1}, {2, 2}}},
    {qopt_ops_conv_nhwc_1x1_s1x1_common, 3, unbiased({{8, 8}, 3, 36, {1, 1}, {2, 2}})},
    {qopt_ops_conv_nhwc_1x1_s1x1_common, 3, {{8, 8}, 4, 8, {1, 1}, {2, 2}}},
    {qopt_ops_conv_nhwc_1x1_s1x1_common, 3, {{1, 1}, 512, 82}},
    {qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3, 2, {{5, 16}, 3, 3, {3, 3}, {1, 1}, {1, 1}}},
    {qopt_ops_conv_nhwc_common, 1, {{5, 12}, 3, 3, {3, 3}, {1, 1}, {1, 1}}},
    {qopt_ops_directconv_nhwc_3x3_s2x2_ch3, 2, {{8, 8}, 3, 12, {3, 3}, {2, 2}, {0, 0}, {1, 1}}},
    {qopt_ops_directconv_nhwc_5x5_s2x2_ch3, 2, {{14, 8}, 3, 12, {5, 5}, {2, 2}, {2, 2}}},
    {qopt_ops_directconv_nhwc_1x5_s1x2_ch3, 2, {{14, 10}, 3, 8, {5, 1}, {2, 1}, {2, 1}}},
    {qopt_ops_directconv_nhwc_1x3_s1x2_ch3, 2, {{14, 12}, 3, 16, {3, 1}, {2, 1}, {1, 0}}},
    {qopt_ops_conv_nhwc_common, 1, {{13, 8}, 3, 12, {5, 5}, {2, 2}, {2, 2}}},
    {qopt_ops_conv_nhwc_common, 1, {{14, 12}, 3, 16, {3, 1}, {2, 1}, {0, 0}, {1, 0}}},
    {qopt_ops_conv_nhwc_common, 1, {{5, 5}, 1, 8, {3, 3}}},
    {qopt_ops_conv_nhwc_common, 1, unbiased({{6, 6}, 8, 8, {3, 3}})},
    {qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4, 1, {{5, 12}, 4, 16, {3, 3}, {1, 1}, {1, 1}}},
    {qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, 1, {{3, 3}, 12, 40, {3, 3}}},
    {qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, 1, {{1, 2}, 4, 8, {3, 3}, {1, 1}, {1, 1}, {1, 0}}},
    {qopt_ops_conv_nhwc_Xx1_packed_n8_c4, 1, {{7, 28}, 4, 8, {1, 3}, {1, 2}}},
    {qopt_ops_conv_nhwc_Xx1_packed_n8_c4, 1, {{7, 5}, 4, 8, {1, 1}, {2, 1}, {0, 1}}},
    {qopt_ops_conv_nhwc_packed_n8_c4, 1, {{7, 9}, 4, 8, {1, 3}, {1, 1}, {0, 0}, {1, 0}}},
    {qopt_ops_conv_nhwc_packed_n8_c4, 1, {{7, 8}, 12, 16, {3, 3}}},
    {qopt_ops_conv_nhwc_packed_n8_c4, 1, {{3, 3}, 8, 8, {3, 3}, {2, 2}}},
    {qopt_ops_conv_nhwc_packed_n4_c4_w4, 1, {{13, 13}, 8, 12, {3, 3}, {3, 3}}},
    {qopt_ops_conv_nhwc_packed_c4, 1, {{7, 7}, 8, 12, {3, 3}}},
    {qopt_ops_conv_nhwc_packed_c4, 1, {{6, 8}, 36, 15, {3, 3}, {1, 1}, {1, 1}}},
};

TEST(QoptConv, ChoosesTheKernelForEachShapeAndMatchesTheReference) {
  for (const Case& c : kCases) {
    // Two batch items, so a kernel that mixes up the step from one image to the next gives wrong
    // bytes.
    const Layer layer(c.shape, /*batch=*/2);
    Bound bound(layer);
    // Asked before the run, because a run may change the weight tensor's layout.
    EXPECT_EQ(bound.kernel(), c.kernel) << c.shape;
    bound.run();
    EXPECT_EQ(bound.ws.kernel_calls, c.calls) << c.shape;
    expect_reference_result(layer);
  }
}

TEST(QoptConv, MatchesTheReferenceOnRandomShapes) {
  std::minstd_rand random(7);
  // Draws from low to high with both ends included.
  const auto pick = [&](uint32_t low, uint32_t high) {
    return low + static_cast<uint32_t>(random() >> 8) % (high - low + 1);
  };
  constexpr Extent kKernels[] = {{1, 1}, {1, 1}, {3, 3}, {3, 3}, {1, 3}, {3, 1}, {5, 5}, {2, 4}};
  for (uint32_t seed = 1; seed <= 250; ++seed) {
    const Extent kernel = kKernels[pick(0, 7)];
    // Halving 2 to 6 gives stride 1 or 2 twice as often as 3.
    const uint32_t stride = pick(2, 6) / 2;
    // The input is at least as large as the kernel, so the unsigned output size cannot wrap.
    Shape shape = {
        {kernel.h + pick(0, 6), kernel.w + pick(0, 11)}, pick(1, 35), pick(1, 26), kernel};
    // A kernel with a single row steps by one row, and one with a single column by one column; 1x1
    // and two-dimensional kernels use the stride both ways.
    shape.stride = {kernel.h == 1 && kernel.w > 1 ? 1 : stride,
                    kernel.w == 1 && kernel.h > 1 ? 1 : stride};
    // Padding stays below the kernel size, so each window covers at least one input pixel.
    shape.pad_before = {pick(0, kernel.h - 1), pick(0, kernel.w - 1)};
    shape.pad_after = {pick(0, kernel.h - 1), pick(0, kernel.w - 1)};
    shape.bias = pick(0, 4) != 0;
    // About one layer in five is depthwise. The draw happens before the channel test, so it uses
    // up a random number either way.
    shape.depthwise = pick(0, 4) == 0 && shape.in_c > 1;
    if (shape.depthwise) shape.out_c = shape.in_c;
    // Stops at the first shape that differs, instead of going on through the remaining seeds.
    ASSERT_NO_FATAL_FAILURE(expect_reference_result(Layer(shape, 1, seed)));
  }
}

// Puts inputs, weights and both zero points at 0 or 255 in all 16 combinations. With ends = 3 the
// data are 255 and the zero points 0: one product is 65025, already too large for a signed 16-bit
// value, and 4100 channels add up to 266602500 before the bias.
TEST(QoptConv, NoIntermediateOverflowsAtTheEndsOfTheRange) {
  for (const Shape& shape :
       {Shape{{3, 4}, 20, 9, {3, 3}, {1, 1}, {1, 1}}, Shape{{1, 5}, 4100, 4}}) {
    for (int ends = 0; ends < 16; ++ends) {
      const auto end = [ends](int bit) { return static_cast<uint8_t>(ends >> bit & 1 ? 255 : 0); };
      Layer layer(shape);
      std::ranges::fill(layer.input, end(0));
      std::ranges::fill(layer.weights, end(1));
      layer.input_zero = end(2);
      layer.weight_zero = end(3);
      // The constructor fitted the multiplier to the random data, which has just been replaced.
      layer.fit_multiplier();
      expect_reference_result(layer);
    }
  }
}

// The outputs of a layer whose sums are its biases, minus the output's zero point.
std::vector<int> scaled(Shape shape, const std::vector<int32_t>& sums, float multiplier,
                        int32_t xzp_threshold) {
  // One output channel per requested sum, so the shapes passed in leave the channel count at 0.
  shape.out_c = sums.size();
  if (shape.depthwise) shape.in_c = shape.out_c;
  Layer layer(shape);
  // With each input at its zero point the products vanish, whatever the weights are. Padding adds
  // nothing either, so the sum is the bias alone.
  std::ranges::fill(layer.input, layer.input_zero);
  layer.bias = sums;
  // Set directly, without fit_multiplier(), since the test chooses the exact factor.
  layer.multiplier = multiplier;
  layer.output_zero = 100;
  Bound bound(layer, 1, xzp_threshold);
  EXPECT_EQ(bound.run(), 0);
  std::vector<int> values;
  // Reads the first pixel only; its channels are the first bytes of the output. With the zero
  // point at 100 the values can run from -100 to 155.
  for (size_t i = 0; i < sums.size(); ++i) values.push_back(bound.output[i] - 100);
  return values;
}

TEST(QoptConv, RoundsTwiceAndSaturates) {
  using testing::ElementsAre;
  const support::LogCapture quiet;
  // One output pixel, and several, which the xzp tiles compute when the threshold lets them.
  const Shape shapes[] = {{{1, 1}, 4, 0},
                          {{3, 3}, 4, 0, {3, 3}},
                          {{2, 3}, 4, 0},
                          {{2, 3}, 4, 0, {3, 3}, {1, 1}, {1, 1}},
                          depthwise({{3, 3}, 0, 0, {3, 3}})};
  for (const Shape& shape : shapes) {
    for (const int32_t threshold : {kXzpNever, 1}) {
      const auto at = [&](const std::vector<int32_t>& sums, float multiplier) {
        return scaled(shape, sums, multiplier, threshold);
      };
      SCOPED_TRACE(testing::Message() << shape << ", threshold " << threshold);
      // Two roundings show in the sum 1: a quarter first becomes 1 after the fraction of 0.5, then
      // 0.5 after the halving, and so ends as 1 where a single rounding would give 0. The sum -1
      // becomes 0 in the first step. The int32 limits saturate at 255 - 100 and 0 - 100.
      EXPECT_THAT(at({6, -6, 2, -2, -1, 1, INT32_MAX, INT32_MIN}, 0.25F),
                  ElementsAre(2, -2, 1, -1, 0, 1, 155, -100));
      // There is no power of two here, so just the first rounding matters, and it sends ties
      // upward: -1.5 becomes -1 and 1.5 becomes 2.
      EXPECT_THAT(at({-3, -2, 2, 3}, 0.75F), ElementsAre(-2, -1, 2, 2));
      EXPECT_THAT(at({-40, 40, 1 << 30, -(1 << 30)}, 1), ElementsAre(-40, 40, 155, -100));
      // The fraction is 0.75 with a right shift of 31, so the limits come to about -0.75 and 0.75
      // and round to -1 and 1.
      EXPECT_THAT(at({INT32_MIN, INT32_MAX}, 0x1.8p-32F), ElementsAre(-1, 1));
      // The power of two is far beyond the width of an int32, and the result must still be zero.
      EXPECT_THAT(at({INT32_MIN, INT32_MAX}, 0x1p-100F), ElementsAre(0, 0));
      EXPECT_THAT(at({-999, 999}, 0), ElementsAre(0, 0));
    }
  }
  // The general depthwise kernel sends the ties of whole blocks upward.
  EXPECT_THAT(scaled(depthwise({{1, 1}, 0, 0}), std::vector(9, -6), 0.25F, kXzpNever),
              ElementsAre(-1, -1, -1, -1, -1, -1, -1, -1, -2));
  // Both of its forms shift left at a multiplier of 1.
  const std::vector<int32_t> ends = {-40, 40, 1 << 30, -(1 << 30), 6, -6, 7, -7, -40, 40, 7, -7};
  // Eight channels fill a block and four are left over. In both, 7 is halved to 4 and doubled to
  // 8, and -7 is halved to -3 and doubled to -6.
  EXPECT_THAT(scaled(depthwise({{1, 1}, 0, 0}), ends, 1, kXzpNever),
              ElementsAre(-40, 40, 155, -100, 6, -6, 8, -6, -40, 40, 8, -6));
}

// Starts with all slots too high for the layer, then lowers one and expects the xzp kernel, so a
// shape tied to the wrong slot fails.
TEST(QoptConv, EachXzpThresholdServesItsOwnShape) {
  const struct {
    XzpSlot slot;
    Extent kernel, stride;
  } kSlots[] = {{t1x1s1x1, {1, 1}, {1, 1}}, {t1x3s1x1, {1, 3}, {1, 1}}, {t1x3s1x2, {1, 3}, {1, 2}},
                {t3x1s1x1, {3, 1}, {1, 1}}, {t3x1s2x1, {3, 1}, {2, 1}}, {t3x3s1x1, {3, 3}, {1, 1}},
                {t3x3s2x2, {3, 3}, {2, 2}}, {t1x5s1x1, {1, 5}, {1, 1}}, {t1x5s1x2, {1, 5}, {1, 2}},
                {t5x1s1x1, {5, 1}, {1, 1}}, {t5x1s2x1, {5, 1}, {2, 1}}, {t5x5s1x1, {5, 5}, {1, 1}},
                {t5x5s2x2, {5, 5}, {2, 2}}};
  for (const auto& [slot, kernel, stride] : kSlots) {
    // Padding by half the kernel: none for a length of 1, one for 3, two for 5.
    const Layer layer({{8, 11}, 12, 20, kernel, stride, {kernel.h / 2, kernel.w / 2}});
    const ConvKernel xzp = slot == t1x1s1x1 ? qopt_ops_gemm_nhwc_1x1_s1x1 : qopt_ops_conv_xzp_nhwc;
    // The layer has 12 input channels. A threshold of 13 is just out of reach and 12 is just met,
    // which pins the comparison to the exact value.
    Bound bound(layer, 1, /*xzp_threshold=*/13);
    EXPECT_NE(bound.kernel(), xzp) << layer.shape;
    bound.ws.registry->qopt_xzp_thresdhold[slot] = 12;
    EXPECT_EQ(bound.kernel(), xzp) << layer.shape;
    expect_reference_result(layer);
  }
}

// A dry run may rearrange the weights and mark the output, but must neither write output bytes nor
// commit the quantisation. It counts one kernel call, where a real run of a 3x3 stride 1 depthwise
// layer counts three.
TEST(QoptConv, DryRunOnlyPreparesTheTensors) {
  const Layer layer(depthwise({{4, 4}, 8, 8, {3, 3}}));
  Bound bound(layer);
  bound.ws.dry_run = true;
  EXPECT_EQ(bound.run(), 0);
  EXPECT_EQ(bound.ws.kernel_calls, 1U);
  EXPECT_EQ(bound.weight.layout, LAYOUT_CHWN);
  EXPECT_EQ(bound.out.fusion_mark, kNotFusable);
  EXPECT_TRUE(bound.untouched());
}

// Input and output hold no bytes, so their data pointers may be null. The run must still succeed
// and leave the output's quantisation committed.
TEST(QoptConv, AnEmptyBatchOnlyCommits) {
  const Layer layer({{4, 4}, 8, 8, {3, 3}}, /*batch=*/0);
  Bound bound(layer);
  EXPECT_EQ(bound.run(), 0);
  EXPECT_EQ(bound.ws.status, 0);
  EXPECT_TRUE(bound.committed());
}

TEST(QoptConv, RefusesWhatItCannotCompute) {
  const Shape plain = {{5, 5}, 8, 8, {3, 3}}, pointwise = {{4, 4}, 8, 8};
  const struct {
    int32_t error;
    Shape shape;
    // Changes one field of a valid layer after binding, so the refusal has that single cause. A
    // scale of 1.5 is also the effective multiplier, which is then above 1.
    void (*spoil)(Bound&);
  } kRefusals[] = {
      {kQoptNotSupported, plain, [](Bound& b) { b.param.dilw = 2; }},
      {kQoptNotSupported, depthwise(plain), [](Bound& b) { b.param.dilh = 2; }},
      {kQoptNotSupported, plain, [](Bound& b) { b.param.group = 2; }},
      {kQoptNotSupported, depthwise(plain), [](Bound& b) { b.out.c = 4; }},
      {kQoptInvalidArgument, plain, [](Bound& b) { b.in.quant.scale = 1.5F; }},
      {kQoptInvalidArgument, plain, [](Bound& b) { b.in.quant.scale = -0.5F; }},
      {kQoptInvalidArgument, plain, [](Bound& b) { b.weight.c = 4; }},
      {kQoptInvalidArgument, plain, [](Bound& b) { b.weight.h = 1; }},
      {kQoptInvalidArgument, plain, [](Bound& b) { b.bias.w = 7; }},
      {kQoptInvalidArgument, plain, [](Bound& b) { b.param.stride_h = 0; }},
      {kQoptInvalidArgument, pointwise, [](Bound& b) { b.in.h = 3; }},
  };
  for (const auto& [error, shape, spoil] : kRefusals) {
    const Layer layer(shape);
    Bound bound(layer);
    spoil(bound);
    const support::LogCapture log;
    EXPECT_EQ(bound.run(), error) << shape;
    EXPECT_TRUE(log.contains("in moudle 21"));
    // A refusal must come before the first output byte is written and before the commit.
    EXPECT_TRUE(bound.untouched());
  }
}

// Fails each allocation of a run in turn. Gives the codes returned and the buffers named.
std::set<std::string> allocation_failures(const Shape& shape, int32_t threshold) {
  const Layer layer(shape);
  std::set<std::string> seen;
  // Ends with the first run that finishes without reaching allocation number index, as all its
  // allocations have then been failed once.
  for (int64_t index = 0;; ++index) {
    Bound bound(layer, 1, threshold);
    // Lets the preparation finish first, so that the failures below hit the allocations of the
    // real run.
    bound.ws.dry_run = true;
    bound.run();
    bound.ws.dry_run = false;
    // A new capture per round, so a message from an earlier failure cannot be matched again.
    const support::LogCapture log;
    int32_t result = 0;
    try {
      // Lives inside the try block, so that the strings and set entries made after it are not hit
      // by the fault.
      const support::InjectedFault fault(support::Resource::kAllocation, index);
      result = bound.run();
      if (!fault.happened()) return seen;
    } catch (const std::bad_alloc&) {
      // An allocation that throws reports no code, so the round is skipped and the next one is
      // tried.
      continue;
    }
    // Whichever buffer is missing, the run must fail with a negative code and leave the output as
    // it was.
    EXPECT_LT(result, 0) << shape;
    EXPECT_TRUE(bound.untouched()) << shape;
    if (result == -1) seen.insert("-1");
    if (result == kQoptNoData && log.contains("0xf001501a in moudle 21[qopt_"))
      seen.insert("no data");
    for (const std::string name :
         {"final_offset", "packed_filt", "indirect_pointer", "weight_int16"})
      if (result == kQoptOutOfMemory && log.contains("Malloc failed for " + name))
        seen.insert(name);
  }
}

// Lists which reports each shape and threshold can produce. A new scratch buffer, or another code
// for an old one, changes the set.
TEST(QoptConv, ReportsEachScratchBlockThatItCannotGet) {
  const struct {
    Shape shape;
    int32_t threshold;
    std::set<std::string> reports;
  } kFailures[] = {
      {{{4, 4}, 8, 8}, kXzpNever, {"no data"}},
      {{{4, 4}, 8, 6}, kXzpNever, {"no data"}},
      {{{4, 4}, 8, 8}, 8, {"-1"}},
      {{{5, 5}, 8, 8, {3, 3}}, 8, {"-1"}},
      {{{3, 3}, 8, 8, {3, 3}}, 8, {"-1"}},
      {depthwise({{5, 5}, 8, 8, {3, 3}}), kXzpNever, {"-1"}},
      {{{3, 10}, 3, 3, {3, 3}}, kXzpNever, {"no data", "final_offset"}},
      {{{3, 9}, 3, 4, {3, 3}, {2, 2}}, kXzpNever, {"no data", "final_offset"}},
      {{{5, 5}, 8, 8, {3, 3}}, kXzpNever, {"no data"}},
      {{{5, 5}, 8, 8, {1, 3}}, kXzpNever, {"no data"}},
      {{{3, 3}, 8, 8, {3, 3}}, kXzpNever, {"no data"}},
      {{{6, 6}, 8, 8, {3, 3}}, kXzpNever, {"no data", "packed_filt"}},
      {{{5, 5}, 8, 6, {3, 3}}, kXzpNever, {"no data", "packed_filt", "indirect_pointer"}},
      {{{5, 5}, 5, 6, {3, 3}}, kXzpNever, {"no data", "weight_int16"}},
  };
  // The gemm kernel prints its message to standard output instead of the log. The two rows before
  // its own must print nothing there, since the captured text has to start with that message.
  testing::internal::CaptureStdout();
  for (const auto& [shape, threshold, reports] : kFailures) {
    EXPECT_EQ(allocation_failures(shape, threshold), reports) << shape;
    // Counted after a first pass, so that memory kept from first use is not mistaken for a leak.
    // The second pass must return to the same count.
    const int64_t before = support::live_allocations();
    allocation_failures(shape, threshold);
    EXPECT_EQ(support::live_allocations(), before) << shape;
  }
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::StartsWith("xyz qopt_ops_gemm_nhwc_1x1_s1x1, packed_kernel mallock failed"));
}

// The packed filter as its header lays it out; lanes past the last channel repeat it.
std::vector<int16_t> reference_packing(const ConvLayer& layer) {
  // Each block holds kBlockChannels biases, stored as twice as many 16-bit halves, followed by
  // depth groups of one weight per lane. With blocks of eight, depth 3 and 9 channels this makes 2
  // * (16 + 24) = 80 values.
  std::vector<int16_t> packed;
  const int depth = layer.depth();
  for (int block = 0; block < layer.out_c; block += kBlockChannels) {
    // Lanes past the last channel keep a bias of zero; it is their weights that repeat the last
    // channel.
    int32_t bias[kBlockChannels] = {};
    for (int lane = 0; lane < kBlockChannels && block + lane < layer.out_c; ++lane)
      bias[lane] = layer.bias[block + lane];
    const auto* halves = reinterpret_cast<const int16_t*>(bias);
    packed.insert(packed.end(), halves, halves + 2 * kBlockChannels);
    for (int k = 0; k < depth; ++k) {
      for (int lane = 0; lane < kBlockChannels; ++lane) {
        // With 9 channels and blocks of eight, lane 3 of the second block asks for channel 11 and
        // gets channel 8.
        const int channel = std::min(block + lane, layer.out_c - 1);
        // The zero point is taken off here, giving values from -255 to 255, which is why the
        // packed form needs 16 bits.
        packed.push_back(layer.weights[channel * depth + k] - layer.weight_zero);
      }
    }
  }
  return packed;
}

TEST(QoptConv, PacksFiltersOfEveryDepthAndChannelCount) {
  std::minstd_rand random(3);
  // Depths and channel counts lie on and beside multiples of four and eight, where vector loops
  // hand over to their leftovers.
  for (const int depth : {1, 3, 4, 7, 8, 9, 12, 15, 16, 17, 33}) {
    for (const int out_c : {1, 7, 8, 9, 17}) {
      Bytes weights(size_t{1} * depth * out_c);
      std::ranges::generate(weights, [&] { return static_cast<uint8_t>(random() >> 8); });
      std::vector<int32_t> bias(out_c);
      // Biases cover both signs and large magnitudes, so swapped or truncated 16-bit halves would
      // show.
      std::ranges::generate(bias, [&] { return static_cast<int32_t>(random()) - (1 << 30); });
      ConvLayer layer;
      layer.in_c = depth;
      layer.out_c = out_c;
      layer.weights = weights.data();
      layer.bias = bias.data();
      layer.weight_zero = static_cast<uint8_t>(random() >> 8);
      // The whole vector is compared, so a wrong packed_filter_size fails as well as wrong
      // contents.
      std::vector<int16_t> packed(packed_filter_size(layer));
      pack_conv_weights_block8_u8(layer, packed.data());
      EXPECT_EQ(packed, reference_packing(layer)) << depth << " deep, " << out_c << " channels";
    }
  }
}

TEST(QuantizeMultiplier, NormalisesAndLogsWhatIsOutOfRange) {
  const struct {
    float real;
    // The multiplier is a fraction of 2^31 and shift counts to the right: 0.25 is 2^30, or one
    // half, shifted right by 1, while 1 needs a shift of -1, to the left, and is logged as out of
    // range. The third row is the largest float fraction below one, 2^31 - 128.
    int32_t multiplier, shift;
    size_t log_lines;
  } kMultipliers[] = {
      {0.75F, 3 << 29, 0, 0}, {0.25F, 1 << 30, 1, 0}, {0x1.fffffep-11F, INT32_MAX - 127, 10, 0},
      {1, 1 << 30, -1, 2},    {0, 0, 0, 1},           {NAN, 0, 0, 2}};
  for (const auto& expected : kMultipliers) {
    const support::LogCapture log;
    // Starts with a multiplier and a shift that no row expects, so a result left unset is noticed.
    int32_t multiplier = -1, shift = -9;
    gemm_quantize_multiplier_smaller_than_one(&multiplier, &shift, expected.real);
    EXPECT_EQ(multiplier, expected.multiplier) << expected.real;
    EXPECT_EQ(shift, expected.shift) << expected.real;
    EXPECT_EQ(log.lines().size(), expected.log_lines) << expected.real;
  }
}

}  // namespace
}  // namespace MRAX

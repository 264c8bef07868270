/*
 * Checks the float convolutions and deconvolutions against references worked out in double
 * precision, product by product. `Conv` turns a row of `kShapes` into tensors and parameters, runs
 * the layer and compares the output with the sum of its products and bias, so a test only has to
 * pick a shape, disturb the layer or its allocations, and look at the result. The table drives the
 * parameterised tests, which also pin the NHWC kernel that a shape gets and whether it takes over
 * a ReLU. The remaining tests cover the order of additions, refusals, failed allocations and
 * deconvolution, which builds its own tensors.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <string>

#include "impl_copt/copt_conv.h"
#include "impl_copt/copt_kernel.h"
#include "impl_copt/copt_ops.h"
#include "tests/impl_copt/float_bench.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace MRAX {
namespace {

using support::Index;
using support::Input;
using support::Storage;
using support::Values;

constexpr int32_t kNotSupported = make_error(Module::kCopt, Reason::kNotSupported);

// The order is that of the padding fields in `conv_param`, which `Conv` fills by position.
struct Pads {
  uint32_t top, left, bottom, right;
};

// Tests that build a shape themselves leave out the last two fields, which then are null and
// false, so they must not check the kernel or the fusion against them.
struct Shape {
  uint32_t in_c, out_c, in_h, in_w;  // out_c 0 stands for a depthwise layer
  uint32_t kernel_h, kernel_w, stride;
  Pads pads;
  bool bias;
  FloatConvKernel* kernel;  // the NHWC backend's choice
  // Whether the kernel applies a following in-place ReLU itself, which a dry run shows by marking
  // the output `kFusable`.
  bool fuses;

  // GoogleTest finds this by argument-dependent lookup and names the failing row with it. Padding
  // and bias are not printed.
  friend void PrintTo(const Shape& s, std::ostream* out) {
    *out << s.in_c << " to " << s.out_c << " on " << s.in_h << "x" << s.in_w << " by " << s.kernel_h
         << "x" << s.kernel_w << "/" << s.stride;
  }
};

// `kEnd` pads only the bottom and the right: a 3x3 kernel of stride 2 then halves an even size, as
// in (12 + 0 + 1 - 3) / 2 + 1 = 6.
constexpr Pads kNone{}, kOne{1, 1, 1, 1}, kTwo{2, 2, 2, 2}, kEnd{0, 0, 1, 1};
constexpr auto kV2 = copt_ops_conv_nhwc_1x1_s1x1_V2;
constexpr auto kV3 = copt_ops_conv_nhwc_common_V3;
constexpr auto kV4 = copt_ops_conv_nhwc_common_V4;
// Kernels are compared by address, so one that is chosen through this wrapper has to be named here
// through the same wrapper.
constexpr auto kV8 = ignoring_name<copt_ops_conv_nhwc_packed_V8>;
constexpr auto kV8For3x3 = ignoring_name<copt_ops_conv_nhwc_3x3_s1x1_packed_V8>;
constexpr auto kDepthwise = copt_ops_depthwiseconv_nhwc_common;

// Padding, bias and size all sway the choice of kernel, so changing a row can move it to another
// one. The kernel must fit in the padded input, since the output size is computed unsigned and
// would wrap.
constexpr Shape kShapes[] = {
    {38, 10, 5, 5, 1, 1, 1, kNone, true, kV2, true},
    {3, 15, 1, 2, 1, 1, 1, kNone, false, kV2, true},
    {64, 8, 1, 1, 1, 1, 1, kNone, true, kV2, true},
    {43, 2, 1, 1, 1, 1, 1, kNone, true, kV2, true},  // only filters left over from blocks of four
    {16, 3, 1, 3, 1, 1, 1, kNone, false, kV2, true},
    {17, 5, 2, 2, 1, 1, 1, kNone, true, kV2, true},
    {15, 4, 1, 4, 1, 1, 1, kNone, true, kV2, true},
    {8, 12, 3, 4, 1, 1, 1, kNone, true, copt_ops_conv_nhwc_1x1_s1x1_packed_V4, true},
    {4, 16, 17, 20, 1, 1, 1, kNone, true, copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0, true},
    {4, 8, 16, 17, 1, 1, 1, kNone, true, copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1, true},
    {12, 200, 2, 2, 1, 1, 1, kNone, true, copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1, true},
    {3, 8, 13, 16, 3, 3, 2, kOne, true, ignoring_name<copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4>,
     true},
    {3, 4, 13, 7, 5, 5, 2, kTwo, true, ignoring_name<copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4>,
     true},
    {3, 8, 4, 4, 3, 3, 1, kOne, true, kV3, false},
    {22, 7, 5, 8, 3, 3, 1, kOne, true, kV3, false},
    {20, 8, 4, 4, 4, 4, 1, kNone, true, kV3, false},
    {8, 8, 4, 4, 3, 3, 1, kOne, false, kV3, false},
    {4, 5, 3, 3, 1, 1, 1, kTwo, true, kV3, false},  // windows wholly in the padding
    {43, 2, 3, 3, 3, 3, 1, kNone, true, kV3, false},
    {38, 38, 5, 5, 3, 3, 1, kOne, true, kV3, false},
    {8, 16, 7, 8, 3, 3, 1, kOne, true, kV8For3x3, true},
    {4, 8, 5, 6, 3, 3, 1, kNone, true, kV8For3x3, true},
    {8, 16, 12, 16, 3, 3, 2, kEnd, true, kV8, false},
    {4, 8, 2, 2, 1, 1, 1, kOne, true, kV8, false},  // padded, so not pointwise
    {12, 8, 9, 12, 3, 3, 2, kOne, true, kV4, true},
    {4, 12, 6, 14, 2, 3, 3, {0, 2, 0, 2}, true, kV4, true},
    {16, 0, 13, 8, 3, 3, 1, kOne, true, copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2, true},
    {8, 0, 7, 9, 3, 3, 1, kNone, true, copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, true},
    {8, 0, 50, 10, 3, 3, 2, kEnd, true, copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, true},
    {8, 0, 4, 4, 3, 3, 1, kOne, false, kDepthwise, true},
    {23, 0, 9, 9, 3, 3, 2, kNone, true, kDepthwise, true},
    {2, 0, 1, 1, 5, 5, 1, kTwo, true, kDepthwise, true},
    {3, 0, 11, 38, 2, 5, 1, {1, 2, 0, 2}, true, kDepthwise, true},
};

// A layer over two batch items with random data.
struct Conv {
  FloatBench bench;
  conv_param param;
  // Each pairs the tensor that the engine reads with the values that the reference reads. Writing
  // to one does not change the other.
  Input x, w, bias;
  _vtensor_* out;

  // One thread runs on tensors stored otherwise than the backend wants them, several threads on
  // tensors stored just so, which covers both without doubling the runs.
  explicit Conv(const Shape& s, int32_t backend = kBackendCoptNhwc, int32_t threads = 1)
      : bench(backend, threads, threads == 1 ? Storage::kForeign : Storage::kExact) {
    // A depthwise layer has as many outputs and groups as inputs: 16 channels give 16 filters of
    // one channel each.
    const uint32_t outputs = s.out_c ? s.out_c : s.in_c;
    param = {outputs,       s.kernel_h,   s.kernel_w, s.pads.top, s.pads.left,
             s.pads.bottom, s.pads.right, s.stride,   s.stride};
    param.group = s.out_c ? 1 : s.in_c;
    x = bench.input({2, s.in_c, s.in_h, s.in_w});
    w = bench.random_floats({outputs, s.in_c / param.group, s.kernel_h, s.kernel_w});
    // Without a bias the engine gets a null tensor, while the reference still reads a zero for
    // each output.
    bias = s.bias ? bench.per_channel(outputs) : Input{{{}, std::vector(outputs, 0.0)}, nullptr};
    // The division rounds down, so input rows that fill no whole window go unread: 6 rows under a
    // kernel of 2 and stride 3 give (6 - 2) / 3 + 1 = 2, and the last row is left out.
    out =
        bench.result({2, outputs, (s.in_h + s.pads.top + s.pads.bottom - s.kernel_h) / s.stride + 1,
                      (s.in_w + s.pads.left + s.pads.right - s.kernel_w) / s.stride + 1});
  }

  int32_t run() {
    return ops_conv("conv", bench.ws(), x.tensor, out, w.tensor, bias.tensor, &param);
  }

  // The products of output `o`, by tap and then by input channel; zeros for taps in the padding.
  std::vector<double> products(Index o) const {
    std::vector<double> result;
    for (int ky = 0; ky < int(param.kernel_h); ++ky) {
      for (int kx = 0; kx < int(param.kernel_w); ++kx) {
        for (int c = 0; c < int(w.shape.c); ++c) {
          // The strides and pads are unsigned, so a tap before the input wraps and the cast brings
          // it back below zero: output row 0, tap 0 and a pad of 1 give -1, which `contains`
          // rejects. A depthwise filter has one channel, so there the input channel is the
          // output's.
          const Index i{o.n, param.group == 1 ? c : o.c,
                        int(o.y * param.stride_h + ky - param.pad_top),
                        int(o.x * param.stride_w + kx - param.pad_left)};
          // The zeros keep every tap at its full number of channels, so a caller can tell the
          // channel from a product's position.
          result.push_back(x.contains(i) ? x(i) * w({o.c, c, ky, kx}) : 0);
        }
      }
    }
    return result;
  }

  // Within 1e-5 of the sum of the terms' magnitudes, the error that float sums of these lengths
  // stay well inside.
  testing::AssertionResult is_right(double low = -HUGE_VAL, double high = HUGE_VAL) const {
    // This comes first because an output without data has no floats to read below.
    if (out->dtype == 0) return testing::AssertionFailure() << "no data";
    std::vector<double> magnitudes;
    // The magnitudes are gathered as a side effect, in the order in which `generate` calls this,
    // and are later matched to the elements by position. They are taken before clamping, so a ReLU
    // does not tighten the tolerance.
    const Values expected = Values::generate(*out, [&](Index o) {
      double sum = bias[o.c];
      double magnitude = std::abs(sum);
      for (const double product : products(o)) sum += product, magnitude += std::abs(product);
      magnitudes.push_back(magnitude);
      return std::clamp(sum, low, high);
    });
    const std::vector<float> actual = support::floats_of(out);
    for (size_t i = 0; i < magnitudes.size(); ++i) {
      // Written as a negated `<=` so that a NaN fails as well. Terms 3 and -2.9999 sum to 0.0001
      // but allow an error of about 6e-5, as cancellation leaves the rounding of the larger terms
      // behind.
      if (!(std::abs(actual.at(i) - expected[i]) <= 1e-5 * magnitudes[i])) {
        return testing::AssertionFailure()
               << "element " << i << " is " << actual[i] << ", not " << expected[i];
      }
    }
    return testing::AssertionSuccess();
  }
};

class FloatConvolution : public testing::TestWithParam<Shape> {};
INSTANTIATE_TEST_SUITE_P(, FloatConvolution, testing::ValuesIn(kShapes));

TEST_P(FloatConvolution, TheChosenKernelMatchesTheReference) {
  for (const auto& [backend, threads] : {std::pair{kBackendCopt, 1},
                                         {kBackendCopt, 3},
                                         {kBackendCoptNhwc, 1},
                                         {kBackendCoptNhwc, 3}}) {
    Conv conv(GetParam(), backend, threads);
    ASSERT_EQ(conv.run(), 0);
    EXPECT_TRUE(conv.is_right()) << "backend " << backend << ", threads " << threads;
  }
  // This layer is never run: the choice needs only shapes, the presence of a bias and the
  // parameters.
  const Conv conv(GetParam());
  FloatConvKernel* kernel =
      choose_conv_nhwc(conv.x.shape, *conv.out, GetParam().bias, conv.param).kernel;
  // For depthwise layers the first choice is a common entry that picks the real kernel in a second
  // step, repeated here.
  if (kernel == copt_ops_depthwiseconv_nhwc)
    kernel = choose_depthwiseconv_nhwc(*conv.out, GetParam().bias, conv.param);
  EXPECT_EQ(kernel, GetParam().kernel);
}

TEST_P(FloatConvolution, TakesOverAnInPlaceReluAfterADryRun) {
  // The negative clip stands for a ReLU without an upper bound.
  for (const float clip : {-1.0f, 1.5f}) {
    Conv conv(GetParam());
    _workspace_* ws = conv.bench.ws();
    const auto relu = [&] {
      return clip < 0 ? ops_relu("relu", ws, conv.out, conv.out)
                      : ops_reluma("relu", ws, conv.out, conv.out, clip);
    };
    // The dry run has to see the convolution and then its ReLU, in the order of the real run, for
    // the convolution to learn that it may apply the ReLU itself.
    ws->dry_run = true;
    ASSERT_EQ(conv.run(), 0);
    ASSERT_EQ(relu(), 0);
    EXPECT_EQ(conv.out->fusion_mark == kFusable, GetParam().fuses);
    ws->dry_run = false;
    ASSERT_EQ(conv.run(), 0);
    // When the layer fuses, the ReLU is left out here, so the check below passes only if the
    // convolution has clamped its own output.
    if (!GetParam().fuses) {
      ASSERT_EQ(relu(), 0);
    }
    EXPECT_TRUE(conv.is_right(0, clip < 0 ? HUGE_VAL : clip));

    // A negative value planted after the run tells whether the ReLU still does any work: it
    // survives a ReLU that was taken over and becomes 0 otherwise.
    f32(conv.out)[0] = -7;
    ASSERT_EQ(relu(), 0);
    EXPECT_EQ(f32(conv.out)[0], GetParam().fuses ? -7 : 0);
    // Planted again, as an unfused ReLU has just cleared it. A ReLU into another tensor must
    // compute even when the in-place one was taken over.
    f32(conv.out)[0] = -7;
    _vtensor_* other = conv.bench.output(*conv.out);
    ASSERT_EQ(ops_relu("copy", ws, conv.out, other), 0);
    EXPECT_EQ(f32(other)[0], 0);
  }
}

TEST_P(FloatConvolution, OnlySomeKernelsCapAReluWithoutAClip) {
  const Shape& shape = GetParam();
  if (!shape.bias) return;
  Conv conv(shape);
  // The bias swamps the random products, so output 0 is about 3e8 unless the kernel caps it. Only
  // the tensor is changed, not the reference values, so `is_right` would not hold here.
  f32(conv.bias.tensor)[0] = 3e8f;
  // Set by hand in place of a dry run, this asks for the activation without giving a clip.
  conv.out->storage->activation_done = 1;
  ASSERT_EQ(conv.run(), 0);
  // The last condition covers the two kernels made for three input channels.
  const bool caps = shape.kernel == copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1 ||
                    shape.kernel == copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2 ||
                    (shape.in_c == 3 && shape.stride == 2);
  EXPECT_FLOAT_EQ(f32(conv.out)[0], caps ? 1e8f : 3e8f);
}

TEST_P(FloatConvolution, ReportsEachFailedAllocation) {
  const support::LogCapture quiet;
  // Each round fails one later allocation, until a run finishes without reaching the chosen one.
  // If a run allocates five times, rounds 0 to 4 fail and round 5 ends the loop.
  for (int64_t index = 0;; ++index) {
    Conv conv(GetParam());
    // Made after the layer, so that only allocations of the run itself are counted.
    const support::InjectedFault fault(support::Resource::kAllocation, index);
    try {
      const int32_t result = conv.run();
      if (!fault.happened()) break;
      // A run may survive a failed allocation, but then its output has to be right.
      EXPECT_TRUE(result < 0 || conv.is_right()) << "allocation " << index;
    } catch (const std::bad_alloc&) {
      // The engine's entry points turn this into a status.
    }
  }
}

TEST(FloatConvolutionFailure, PackedFiltersThatCannotBeHadAreOutOfMemory) {
  for (const auto& [shape, site] :
       {std::pair{Shape{8, 16, 12, 16, 3, 3, 2, kEnd, true}, "copt_ops_conv_nhwc_packed_V8|2328"},
        std::pair{Shape{8, 16, 7, 8, 3, 3, 1, kOne, true},
                  "copt_ops_conv_nhwc_3x3_s1x1_packed_V8|2681"}}) {
    const support::LogCapture log;
    bool out_of_memory = false;
    // Which allocation holds the packed filters is not fixed, so each is failed in turn until one
    // gives the out-of-memory status. Running past the last allocation ends the search, and the
    // test fails.
    for (int64_t index = 0; !out_of_memory; ++index) {
      Conv conv(shape);
      const support::InjectedFault fault(support::Resource::kAllocation, index);
      try {
        out_of_memory = conv.run() == kCoptOutOfMemory;
      } catch (const std::bad_alloc&) {
        // The engine's entry points turn this into a status.
      }
      if (!fault.happened()) break;
    }
    EXPECT_TRUE(out_of_memory) << site;
    EXPECT_TRUE(
        log.contains(std::string("Malloc failed for packed_filt[copt_conv_nhwc.cpp|") + site));
  }
}

// The networks' float layers run on these two kernels, whose every bit is defined.
TEST(FloatConvolutionOrder, LaneKernelsAddInTheirOwnOrder) {
  // The input channels leave 3, 2 and 0 over from groups of four, and the 7 or 6 filters make one
  // block of four with some left over, so each branch below is reached.
  for (const Shape& shape :
       {Shape{39, 7, 2, 4, 1, 1, 1, kNone, true}, Shape{22, 6, 4, 5, 3, 3, 1, kOne, true},
        Shape{20, 6, 4, 5, 3, 3, 1, kOne, true}}) {
    Conv conv(shape);
    ASSERT_EQ(conv.run(), 0);
    const Values expected = Values::generate(*conv.out, [&](Index o) {
      // Channel c adds into lane c % 4 across all taps, while channels past the last full four are
      // kept apart in tap order. With 22 channels, 0 to 19 go to the lanes, and 20 and 21 of each
      // tap to `rest`.
      float l[4] = {};
      std::vector<float> rest;
      for (size_t k = 0; const double product : conv.products(o)) {
        const size_t c = k++ % shape.in_c;
        // Each product is rounded to float before it is added, so a kernel that fused the two
        // steps could differ in the last bit.
        if (c < shape.in_c / 4 * 4)
          l[c % 4] += float(product);
        else
          rest.push_back(float(product));
      }
      // The start value matters because float addition is not associative: (1e8 + 1) - 1e8 gives
      // 0, but (1e8 - 1e8) + 1 gives 1.
      const auto plus_rest = [&](float sum) {
        return std::accumulate(rest.begin(), rest.end(), sum);
      };
      const auto bias = float(conv.bias[o.c]);
      const float low = l[0] + l[1], high = l[2] + l[3];
      const bool in_block = o.c < 4;
      // The pointwise kernel adds the bias before the leftover channels inside a block and after
      // them outside it. The 3x3 kernel always adds the bias last, but for leftover filters joins
      // the low lanes to the rest before the high ones.
      if (shape.kernel_h == 1)
        return in_block ? plus_rest((low + high) + bias) : plus_rest(low + high) + bias;
      return (in_block ? plus_rest(0) + (low + high) : high + (plus_rest(0) + low)) + bias;
    });
    EXPECT_TRUE(support::holds(conv.out, expected, 0)) << testing::PrintToString(shape);
  }
}

TEST(FloatConvolutionRefusal, GroupsAndDilationsThatNoKernelComputes) {
  const support::LogCapture log;
  // Lets warnings into the log for this test only. The destructor sets the level back to errors
  // even if the test returns early.
  struct Warnings {
    Warnings() { mrax_set_log(kLogWarning, nullptr); }
    ~Warnings() { mrax_set_log(kLogError, nullptr); }
  } const warnings;
  // The last one has as many groups as input channels but only two outputs, so it is no depthwise
  // layer either.
  void (*const spoilers[])(Conv&) = {
      [](Conv& conv) { conv.param.dilh = 2; },
      [](Conv& conv) { conv.param.dilw = 2; },
      [](Conv& conv) { conv.param.group = 2; },
      [](Conv& conv) { conv.param.group = 4, conv.out->c = 2; },
  };
  for (const int32_t backend : {kBackendCopt, kBackendCoptNhwc}) {
    // No outputs makes the layer depthwise, so both ways of choosing a kernel have to refuse.
    for (const uint32_t outputs : {0, 4}) {
      for (const auto spoil : spoilers) {
        Conv conv({4, outputs, 5, 5, 3, 3, 1, kOne, true}, backend);
        spoil(conv);
        EXPECT_EQ(conv.run(), kNotSupported);
      }
    }
  }
  EXPECT_TRUE(log.contains("return error 0xf0009004 in moudle 9"));
  EXPECT_TRUE(
      log.contains("depthwiseconv dilw>1 || dilh > 1 is not implemented yet, please contact "
                   "to rudo![copt_conv_nhwc.cpp|copt_ops_conv_nhwc|3064]"));
}

TEST(FloatDeconvolution, ScattersEachInputThroughTheKernel) {
  struct Case {
    tensor_shape in, out;
    uint32_t kernel_h, kernel_w, stride, pad;
  };
  for (const Case& c :
       {Case{{2, 5, 4, 3}, {2, 9, 7, 4}, 3, 2, 2, 1}, Case{{1, 3, 1, 1}, {1, 2, 3, 3}, 3, 3, 1, 0},
        Case{{1, 3, 2, 2}, {1, 1, 2, 2}, 1, 1, 1, 0}}) {
    FloatBench bench;
    const Input x = bench.input(c.in), bias = bench.per_channel(c.out.c);
    // The first dimension is the input channel here, whereas a convolution's filters put the
    // output channel first.
    const Input w = bench.random_floats({c.in.c, c.out.c, c.kernel_h, c.kernel_w});
    const conv_param param{c.out.c, c.kernel_h, c.kernel_w, c.pad,   c.pad,
                           c.pad,   c.pad,      c.stride,   c.stride};
    _vtensor_* out = bench.output(c.out);
    ASSERT_EQ(ops_deconv("deconv", bench.ws(), x.tensor, out, w.tensor, bias.tensor, &param), 0);
    EXPECT_TRUE(support::holds(
        out, Values::generate(c.out, [&](Index o) {
          // The reference gathers what the kernel scatters: input row y reaches output row r
          // through tap r + pad - y * stride. With stride 2, pad 1 and three taps, output row 3
          // gets input row 1 through tap 2 and input row 2 through tap 0; other rows fall outside
          // the kernel.
          const Values terms = Values::generate({1, c.in.c, c.in.h, c.in.w}, [&](Index i) {
            const Index tap{i.c, o.c, int(o.y + c.pad - i.y * c.stride),
                            int(o.x + c.pad - i.x * c.stride)};
            return w.contains(tap) ? w(tap) * x({o.n, i.c, i.y, i.x}) : 0;
          });
          return std::accumulate(terms.data.begin(), terms.data.end(), bias[o.c]);
        })));

    const support::LogCapture quiet;
    // An output taller than the layer can fill, 11 rows in place of 7 in the first case, is
    // refused.
    _vtensor_* too_large = bench.output({c.out.n, c.out.c, c.out.h + 4, c.out.w});
    EXPECT_EQ(ops_deconv("deconv", bench.ws(), x.tensor, too_large, w.tensor, nullptr, &param),
              kCoptInvalidArgument);
  }
}

TEST(FloatDeconvolutionFailure, ClearsTheOutputBeforeItsColumnsAreTaken) {
  FloatBench bench;
  const Input x = bench.input({1, 2, 3, 3});
  const Input w = bench.random_floats({2, 2, 2, 2});
  const conv_param param{.num_output = 2, .kernel_h = 2, .kernel_w = 2};
  _vtensor_* out = bench.output({1, 2, 4, 4});
  const auto run = [&] {
    return copt_ops_deconv_nhwc("deconv", bench.ws(), x.tensor, out, w.tensor, nullptr, &param);
  };
  // A clean run comes first, so that the first allocation of the second run is the one for the
  // columns.
  ASSERT_EQ(run(), 0);
  // Stale sevens make the zeros expected below a proof that the failing run cleared the output.
  std::fill_n(f32(out, LAYOUT_NHWC, kOverwrite), tensor_count(out), 7.0f);

  const support::LogCapture log;
  const support::InjectedFault fault(support::Resource::kAllocation, 0);
  EXPECT_EQ(run(), kCoptNoData);
  EXPECT_TRUE(fault.happened());
  EXPECT_TRUE(log.contains("malloc failed"));
  EXPECT_THAT(support::floats_of(out), testing::Each(0.0f));
}

TEST(FloatDeconvolutionRefusal, GroupsAndDilations) {
  const support::LogCapture log;
  void (*const spoilers[])(conv_param&) = {
      [](conv_param& param) { param.dilh = 3; },
      [](conv_param& param) { param.dilw = 2; },
      [](conv_param& param) { param.group = 2; },
      [](conv_param& param) { param.group = 0; },
  };
  for (const auto spoil : spoilers) {
    // A fresh bench for each refusal keeps the workspace status of one from passing for that of
    // the next.
    FloatBench bench;
    const Input x = bench.input({1, 2, 3, 3});
    const Input w = bench.random_floats({2, 2, 1, 1});
    conv_param param{.num_output = 2};
    spoil(param);
    _vtensor_* out = bench.output({1, 2, 3, 3});
    EXPECT_EQ(ops_deconv("deconv", bench.ws(), x.tensor, out, w.tensor, nullptr, &param),
              kNotSupported);
    EXPECT_LT(bench.ws()->status, 0);
  }
  EXPECT_TRUE(
      log.contains("return error 0xf0009004 in moudle 9[copt_deconv.cpp|copt_ops_deconv_nhwc|"));
}

}  // namespace
}  // namespace MRAX

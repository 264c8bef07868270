/*
 * Runs the shared layer contract on the NCHW and the NHWC float backend, then pins down behaviour
 * with hand-worked values. The hand-written tests build a FloatBench, take tensors from it, call
 * an op and read the result back with floats_of. The ops_ calls take the backend from the bench's
 * workspace, while the copt_ops_ calls name an NHWC kernel directly. The batch norm tests repeat
 * the kernel's float arithmetic step by step and compare for equality, so a changed order of
 * operations there shows up as a failure.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "impl_copt/copt_kernel.h"
#include "tests/impl_copt/float_bench.h"
#include "tests/support/fault_injection.h"
#include "tests/support/layer_contract.h"
#include "tests/support/log_capture.h"

namespace support {
namespace {

using namespace MRAX;
using testing::ElementsAre;

INSTANTIATE_TEST_SUITE_P(Nchw, LayerContract,
                         testing::ValuesIn(layer_cases_of(kFloatBackends, kBackendCopt)));
INSTANTIATE_TEST_SUITE_P(Nhwc, LayerContract,
                         testing::ValuesIn(layer_cases_of(kFloatBackends, kBackendCoptNhwc)));

// Folds over the op numbers in ascending order and keeps those whose kernel map has no entry for
// the backend, so the result can be compared with a sorted list.
template <size_t... kOps>
std::vector<size_t> unserved_ops(KernelTable& table, int32_t backend,
                                 std::index_sequence<kOps...>) {
  std::vector<size_t> ops;
  ((table.of<OpType{kOps}>().contains(backend) ? void() : ops.push_back(kOps)), ...);
  return ops;
}

// Running both initialisers again must keep the pool pointer that the registry already holds. The
// lists below are op numbers, so registering another op or renumbering OpType means updating them.
TEST(FloatRegistration, BothBackendsShareOnePoolAndLeaveOutTheirOps) {
  FloatBench bench;
  backend_registry& registry = *bench.ws()->registry;
  const ThreadPool* pool = registry.holder->pool.get();
  impl_copt_nchw_init(bench.ws());
  impl_copt_nhwc_init(bench.ws());
  EXPECT_EQ(registry.holder->pool.get(), pool);
  constexpr auto kOps = std::make_index_sequence<kOpTypeCount>();
  EXPECT_THAT(unserved_ops(registry.kernels, kBackendCopt, kOps),
              ElementsAre(13, 17, 18, 21, 23, 24, 25, 26, 27, 31));
  EXPECT_THAT(unserved_ops(registry.kernels, kBackendCoptNhwc, kOps),
              ElementsAre(12, 14, 17, 18, 24, 25));
}

// Windows are two wide and two apart. Channel 0 gives -1 at x = 1 and a tie of -2 at x = 2 and 3,
// where x = 2 wins; channel 1 gives 5 at x = 0 and 7 at x = 3.
TEST(FloatPooling, IndicesPointAtTheFirstMaximumAndUnpoolingSkipsWildOnes) {
  // Two channels of one row; the second window ties, the third lies outside.
  const Values row{{1, 2, 1, 4}, {-3, -1, -2, -2, 5, 4, 0, 7}};
  const pool_param param{1, 2, 1, 2};
  constexpr float kLowest = std::numeric_limits<float>::lowest();

  FloatBench nhwc;
  _vtensor_* index = nhwc.output({1, 2, 1, 2});
  ASSERT_EQ(ops_maxpooling("pool", nhwc.ws(), nhwc.floats(row).tensor, nhwc.output(*index), index,
                           &param),
            0);
  // NHWC indices count interleaved values, x * 2 + channel: channel 0 has 1 * 2 + 0 = 2 and 2 * 2
  // + 0 = 4, channel 1 has 0 * 2 + 1 = 1 and 3 * 2 + 1 = 7.
  EXPECT_THAT(floats_of(index, LAYOUT_NHWC_INDEX), ElementsAre(2, 1, 4, 7));
  // The index tensor also records the shape of the pooling input.
  EXPECT_THAT((std::array{index->ref_flag, index->ref_c, index->ref_h, index->ref_w}),
              ElementsAre(1, 2, 1, 4));

  // NCHW indices count within one channel's plane, so they are the plain x positions. The third
  // window starts at x = 4, past the row, and yields the lowest float with index 0.
  FloatBench nchw(kBackendCopt);
  index = nchw.output({1, 2, 1, 3});
  _vtensor_* pooled = nchw.output(*index);
  ASSERT_EQ(ops_maxpooling("pool", nchw.ws(), nchw.floats(row).tensor, pooled, index, &param), 0);
  EXPECT_THAT(floats_of(pooled), ElementsAre(-1, -2, kLowest, 5, 7, kLowest));
  EXPECT_THAT(floats_of(index), ElementsAre(1, 2, 0, 0, 3, 0));

  // Entries 2 and 5 are the third outputs of the two channels. The replacements are no number, one
  // below the plane, one past its four positions, and one too large for an integer; a skipped
  // entry writes nothing, so position 0 keeps 0 and 5.
  for (const float wild : {NAN, -1.0f, 4.0f, 1e30f}) {
    f32(index)[2] = f32(index)[5] = wild;
    _vtensor_* restored = nchw.output(row.shape);
    ASSERT_EQ(ops_upsampling("unpool", nchw.ws(), pooled, restored, index), 0);
    EXPECT_THAT(floats_of(restored), ElementsAre(0, -1, -2, 0, 5, 0, 0, 7)) << wild;
  }
}

TEST(FloatLayers, ExtremeValues) {
  for (const int32_t backend : {kBackendCopt, kBackendCoptNhwc}) {
    FloatBench bench(backend);
    _vtensor_* out = bench.output({1, 2, 1, 1});
    // The exponential of 1000 overflows a float, so taking it directly would give infinity over
    // infinity instead of 1 and 0.
    ASSERT_EQ(ops_softmax("softmax", bench.ws(), bench.floats({*out, {1000, 0}}).tensor, out), 0);
    EXPECT_THAT(floats_of(out), ElementsAre(1, 0));

    // Both parameters lie a few float steps above 1 and must count as exactly 1. Otherwise -3
    // raised to a fractional power would be NaN, and 1e6 would come out visibly larger.
    const power_param nearly_identity{1.0000005f, 0, 1.0000005f};
    ASSERT_EQ(ops_power("power", bench.ws(), bench.floats({*out, {-3, 1e6}}).tensor, out,
                        &nearly_identity),
              0);
    EXPECT_THAT(floats_of(out), ElementsAre(-3, 1e6));

    // NaN must pass through, and -2 takes its own channel's slope: -2 * 0.25 = -0.5.
    ASSERT_EQ(ops_prelu("prelu", bench.ws(), bench.floats({*out, {NAN, -2}}).tensor, out,
                        bench.floats({*out, {0.5, 0.25}}).tensor),
              0);
    EXPECT_THAT(floats_of(out), ElementsAre(testing::IsNan(), -0.5));
  }
}

// The weights are two rows of three, one row per input, so the outputs are 1 * 1 + 10 * 4 = 41, 1
// * 2 + 10 * 5 = 52 and 1 * 3 + 10 * 6 = 63. Weights without rows are refused before a transposed
// copy is cached on their storage.
TEST(FloatLayers, InnerProductTransposesOnceAndOnlyWeightsThatItCouldRead) {
  const LogCapture log;
  FloatBench bench;
  _vtensor_* x = bench.floats({{1, 2, 1, 1}, {1, 10}}, LAYOUT_NHWC).tensor;
  _vtensor_* out = bench.output({1, 3, 1, 1});
  _vtensor_* empty = bench.output({1, 1, 0, 3});
  EXPECT_EQ(copt_ops_innerproduct_nhwc("fc", bench.ws(), x, out, empty, nullptr), kCoptNoData);
  EXPECT_EQ(empty->storage->cache, nullptr);

  _vtensor_* w = bench.floats({{1, 1, 2, 3}, {1, 2, 3, 4, 5, 6}}, LAYOUT_NHWC).tensor;
  const auto run = [&] { return copt_ops_innerproduct_nhwc("fc", bench.ws(), x, out, w, nullptr); };
  {
    // Fails the first allocation. The runs that follow succeed, so the failed attempt must not
    // leave a half-made copy behind.
    const InjectedFault fault(Resource::kAllocation, 0);
    EXPECT_EQ(run(), kCoptOutOfMemory);
  }
  EXPECT_TRUE(log.contains("Malloc failed for data_f32_trans"));
  bench.ws()->dry_run = true;
  ASSERT_EQ(run(), 0);
  bench.ws()->dry_run = false;
  // The dry run has already made the transposed copy. Reading the source again would turn the
  // first output into 99 + 40 = 139.
  f32(w, LAYOUT_NHWC)[0] = 99;
  ASSERT_EQ(run(), 0);
  EXPECT_THAT(floats_of(out), ElementsAre(41, 52, 63));
}

TEST(FloatLayers, BatchNormFromGivenStatisticsIsExactForAnyChannelCount) {
  // The counts lie on and around multiples of eight, so whole blocks and leftovers of several
  // sizes are covered.
  for (const uint32_t channels : {1U, 7U, 8U, 9U, 15U, 16U, 17U, 24U, 25U, 33U}) {
    FloatBench bench(kBackendCoptNhwc, 1, Storage::kExact);
    const tensor_shape shape{1, channels, 2, 3};
    const Input x = bench.input(shape), mean = bench.per_channel(channels),
                deviation = bench.per_channel(channels, 0.3, 3);
    _vtensor_* out = bench.result(shape);
    ASSERT_EQ(
        copt_ops_batchnorm_nhwc("bn", bench.ws(), x.tensor, out, mean.tensor, deviation.tensor), 0);
    std::vector<float> expected;
    for (const double v : x.data) {
      // Values are stored plane by plane with six pixels each, so the count so far gives the
      // channel: value 6 is the first of channel 1.
      const auto c = static_cast<int>(expected.size() / (shape.h * shape.w));
      // The reciprocal is rounded first and then used for both scale and offset. Dividing by the
      // deviation would round differently and break the exact comparison.
      const float factor = 1.0f / static_cast<float>(deviation[c]);
      const float offset = -(factor * static_cast<float>(mean[c]));
      expected.push_back(factor * static_cast<float>(v) + offset);
    }
    EXPECT_EQ(floats_of(out), expected) << channels << " channels";
  }
}

// Each batch item's statistics: sums in pixel order, each square rounded before it is added, and
// the reciprocal square root from the estimate and one step.
TEST(FloatLayers, BatchNormFromMeasuredStatisticsIsExactForAnyChannelAndPixelCount) {
  const tensor_shape shapes[] = {{1, 1, 1, 1},  {1, 3, 1, 5},  {2, 7, 2, 2},  {1, 8, 3, 3},
                                 {1, 9, 1, 4},  {1, 15, 2, 3}, {2, 16, 1, 7}, {1, 17, 3, 1},
                                 {1, 24, 2, 5}, {1, 25, 1, 9}, {2, 33, 2, 3}, {1, 40, 1, 2}};
  for (const tensor_shape& shape : shapes) {
    FloatBench bench(kBackendCoptNhwc, 1, Storage::kExact);
    const Input x = bench.input(shape);
    _vtensor_* out = bench.result(shape);
    ASSERT_EQ(copt_ops_batchnorm_nhwc("bn", bench.ws(), x.tensor, out, nullptr, nullptr), 0);
    const size_t pixels = size_t{shape.h} * shape.w;
    const float weight = 1.0f / static_cast<float>(pixels);
    std::vector<float> expected;
    // One round per channel of each batch item, with the sums starting again from zero.
    for (size_t plane = 0; plane < x.data.size(); plane += pixels) {
      float sum = 0, squares = 0;
      for (size_t p = 0; p < pixels; ++p) {
        const auto v = static_cast<float>(x[plane + p]);
        sum += v;
        squares += v * v;
      }
      const float negated_mean = -weight * sum;
      // The variance is the mean square minus the squared mean. Rounding can push it below zero,
      // hence the clamp; the added 1e-5 keeps the root finite when it is zero, as for a single
      // pixel.
      const float v = std::max(weight * squares - negated_mean * negated_mean, 0.0f) + 1e-5f;
      // Uses the NEON estimate itself, because an exact 1 / sqrt(v) would differ in the low bits.
      // The step then computes e * (3 - e * e * v) / 2.
      const float32x4_t estimate = vrsqrteq_f32(vdupq_n_f32(v));
      const float factor =
          vgetq_lane_f32(vmulq_f32(estimate, vrsqrtsq_f32(vmulq_n_f32(estimate, v), estimate)), 0);
      for (size_t p = 0; p < pixels; ++p)
        expected.push_back(factor * static_cast<float>(x[plane + p]) + negated_mean * factor);
    }
    EXPECT_EQ(floats_of(out), expected)
        << shape.n << " x " << shape.c << " x " << shape.h << " x " << shape.w;
  }
}

// The refused calls share one output, so a dtype set by just one of them would fail the last
// check. Six channels cannot be shuffled in four groups: 6 / 4 leaves one whole column, as the
// logged numbers show.
TEST(FloatLayers, RefusalsLeaveTheOutputWithoutData) {
  const LogCapture log;
  FloatBench bench;
  _workspace_* ws = bench.ws();
  _vtensor_* x = bench.input({1, 6, 1, 1}).tensor;
  _vtensor_* out = bench.output(*x);
  const TensorList none, one{x}, outputs{out};
  const lrn_param no_window{.local_size = 0};
  EXPECT_EQ(copt_ops_emul_nhwc("", ws, &none, out), kCoptInvalidArgument);
  EXPECT_EQ(copt_ops_mul_nhwc("", ws, &one, out), kCoptInvalidArgument);
  EXPECT_EQ(copt_ops_tf_split_nhwc("", ws, x, &outputs, 4), kCoptInvalidArgument);
  EXPECT_EQ(copt_ops_lrn_nhwc("", ws, x, out, &no_window), kCoptInvalidArgument);
  EXPECT_EQ(copt_ops_shufflechannel_nhwc("", ws, x, out, 4), kCoptInvalidArgument);
  EXPECT_TRUE(log.contains("group_column = 1, group_row = 4, chs = 6"));
  EXPECT_EQ(copt_ops_data_nhwc("", ws, x, out, nullptr, 1), kCoptNoData);
  EXPECT_EQ(copt_ops_relu_nhwc("", ws, nullptr, out), kCoptNoData);
  EXPECT_TRUE(
      log.contains("return error 0xf000901a in moudle 9[copt_relu.cpp|copt_ops_relu_tensor|94]"));
  EXPECT_EQ(out->dtype, 0U);
}

}  // namespace
}  // namespace support

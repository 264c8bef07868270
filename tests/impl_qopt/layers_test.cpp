/*
 * Runs the shared layer contract on the uint8 backend, then pins down what is particular to codes:
 * rounding, saturation, zero points, padding and refusals. A code stands for scale * (code - zero
 * point). Many tests put a few hand-picked codes through one op and compare the exact output
 * codes; the inner product is held to real arithmetic within one code. An output's wanted record
 * is set in next_quant, and a refused op must leave the output's codes and its quant as they were.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <numeric>

#include "impl_qopt/qopt_innerproduct.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "tests/impl_qopt/code_bench.h"
#include "tests/support/layer_contract.h"
#include "tests/support/log_capture.h"

namespace support {
namespace {

using namespace MRAX;
using testing::ElementsAre;
using testing::FieldsAre;

INSTANTIATE_TEST_SUITE_P(Uint8, LayerContract,
                         testing::ValuesIn(layer_cases_of(kQoptBackend, kBackendQoptNhwc)));

// With scale 1 and zero point 0, a code is its own real value.
const quant_param kPlain = quant_of(1, 0);

class CodeLayers : public testing::Test {
 protected:
  _vtensor_* row(const std::vector<uint8_t>& codes, const quant_param& record = kPlain) {
    return bench_.codes({1, 1, 1, uint32_t(codes.size())}, codes, record);
  }
  _vtensor_* row_output(uint32_t width, const quant_param& record = kPlain) {
    return bench_.output({1, 1, 1, width}, record);
  }

  CodeBench bench_;
  _workspace_* ws_ = bench_.ws();
};

TEST_F(CodeLayers, TheNetworksInputLayerAddsOne) {
  _vtensor_* image = bench_.codes({1, 3, 1, 2}, {0, 127, 128, 254, 255, 7}, kPlain);
  _vtensor_* out = bench_.output(*image, quant_of(1.0f / 128, 128));
  _vtensor_* mean = bench_.floats({{1, 1, 1, 3}, {127.5, 127.5, 127.5}}).tensor;
  ASSERT_EQ(ops_data("data", ws_, image, out, mean, 1.0f / 128), 0);
  // (x - 127.5) / 128 in steps of 1 / 128, plus 128, is x + 0.5. Ties go up, giving x + 1, and 255
  // saturates instead of becoming 256.
  EXPECT_THAT(codes_of(out), ElementsAre(1, 128, 129, 255, 255, 8));
}

TEST_F(CodeLayers, ReluRescalesOnlyWhenTheZeroPointsDiffer) {
  _vtensor_* x = row({0, 128, 129, 131, 200, 255}, quant_of(0.05f, 128));
  _vtensor_* out = row_output(6, quant_of(0.1f, 0));
  // Set so that the check after the run shows relu clearing the flag on its input.
  x->storage->activation_done = 1;
  ASSERT_EQ(ops_relu("relu", ws_, x, out), 0);
  // Code 129 is 0.05, half an output step, and rounds up to 1. Code 255 is 6.35, or 63.5 steps,
  // and gives 64.
  EXPECT_THAT(codes_of(out), ElementsAre(0, 0, 1, 2, 36, 64));
  EXPECT_EQ(x->storage->activation_done, 0U);

  // With equal zero points the codes are only raised to at least 128: 200 stays 200, where a
  // change of step from 0.05 to 0.1 would give 164.
  out->next_quant.zep = 128;
  ASSERT_EQ(ops_relu("relu", ws_, x, out), 0);
  EXPECT_THAT(codes_of(out), ElementsAre(128, 128, 129, 131, 200, 255));
}

// A high input zero point and an input step above the output's: the search's offset alone is
// beyond 32 bits.
TEST_F(CodeLayers, ANegativeOffsetBeyond32BitsStillGivesTheNearestCodes) {
  const quant_param from = quant_of(0.055537f, 234), to = quant_of(0.008304f, 31);
  _vtensor_* x = row({0, 200, 234, 255}, from);
  _vtensor_* out = row_output(4, to);
  // A window of one code makes pooling a plain change of record.
  const pool_param single{1, 1, 1, 1};
  ASSERT_EQ(ops_maxpooling("pool", ws_, x, out, nullptr, &single), 0);
  // Code 255 is 21 input steps above zero: 21 * 0.055537 / 0.008304 + 31 = 171.4. Code 200 lands
  // near -196 and saturates at 0.
  EXPECT_THAT(codes_of(out), ElementsAre(0, 0, 31, 171));

  x->quant = from;
  out->next_quant = to;
  ASSERT_EQ(ops_relu("relu", ws_, x, out), 0);
  // Relu raises negative values to real zero, which is code 31 here, not code 0.
  EXPECT_THAT(codes_of(out), ElementsAre(31, 31, 31, 171));
}

// One window over a whole plane of `count` codes that add up to `sum`.
uint8_t average_of(CodeBench& bench, uint32_t rows, uint32_t columns, int32_t sum) {
  const int32_t count = int32_t(rows * columns), floor = sum / count;
  std::vector<uint8_t> codes(count, uint8_t(floor));
  // The remainder is spread one by one over the first codes: a sum of 43471 over 352 codes is 123
  // each, plus 1 on the first 175. The sum must lie in 0 to 255 * count; at the upper end nothing
  // remains, so 256 is never stored.
  std::fill_n(codes.begin(), sum - floor * count, uint8_t(floor + 1));
  _vtensor_* x = bench.codes({1, 1, rows, columns}, codes, kPlain);
  _vtensor_* out = bench.output({1, 1, 1, 1}, kPlain);
  pool_param whole{int32_t(rows), int32_t(columns), 1, 1};
  EXPECT_EQ(ops_avgpooling("avg", bench.ws(), x, out, &whole), 0);
  return codes_of(out).at(0);
}

TEST_F(CodeLayers, AveragePoolingRoundsLargeWindowsToTheNearestCodeAndTiesUpward) {
  EXPECT_EQ(average_of(bench_, 16, 22, 43471), 123);  // 123.497
  EXPECT_EQ(average_of(bench_, 20, 20, 49399), 123);  // 123.4975
  EXPECT_EQ(average_of(bench_, 24, 24, 71135), 123);  // 123.498
  EXPECT_EQ(average_of(bench_, 18, 18, 43902), 136);  // 135.5
  EXPECT_EQ(average_of(bench_, 2, 5, 5), 1);          // 0.5, in the table of small windows
  EXPECT_EQ(average_of(bench_, 1, 2048, 2048 * 255), 255);

  _vtensor_* x = row({1, 2});
  // A window of 2^23 codes is refused for its own size, although the row holds only two.
  pool_param huge{1 << 12, 1 << 11, 1, 1};
  EXPECT_EQ(qopt_ops_avgpooling_nhwc("avg", ws_, x, row_output(1), &huge), kQoptInvalidArgument);
}

TEST_F(CodeLayers, UnpoolingRestoresTheFirstMaximumOfEachWindow) {
  _vtensor_* x = bench_.codes({2, 1, 1, 4}, {0, 0, 3, 9, 8, 8, 5, 1}, quant_of(1, 2));
  _vtensor_* pooled = bench_.output({2, 1, 1, 2}, x->quant);
  _vtensor_* index = bench_.output(*pooled);
  _vtensor_* restored = bench_.output(*x, x->quant);
  const pool_param param{1, 2, 1, 2};
  ASSERT_EQ(ops_maxpooling("pool", ws_, x, pooled, index, &param), 0);
  // Positions count from the start of each batch item. Of the two equal 8s, the first wins.
  EXPECT_THAT(floats_of(index, LAYOUT_NHWC_INDEX), ElementsAre(0, 3, 0, 2));
  f32(index, LAYOUT_NHWC_INDEX)[0] = 4;  // in the next batch item
  ASSERT_EQ(ops_upsampling("unpool", ws_, pooled, restored, index), 0);
  // An item has positions 0 to 3, so the maximum sent to position 4 is dropped and does not spill
  // into the next item. Places without a maximum get the zero point 2.
  EXPECT_THAT(codes_of(restored), ElementsAre(2, 2, 2, 9, 8, 2, 5, 2));
}

TEST_F(CodeLayers, AveragePoolingCountsPaddingAndGivesZeroBeyondIt) {
  pool_param param{.kernel_w = 3, .pad_left = 1};
  _vtensor_* out = row_output(6, quant_of(1, 77));
  ASSERT_EQ(ops_avgpooling("pool", ws_, row({30, 60, 91}), out, &param), 0);
  // Padding counts in the divisor: (0 + 30 + 60) / 3 = 30. The fourth window covers 91, one padded
  // column and one column beyond the padding, which does not count: 91 / 2 = 45.5 gives 46. The
  // fifth covers padding alone and gives 0. The last covers neither input nor padding and gets the
  // output's zero point, 77.
  EXPECT_THAT(codes_of(out), ElementsAre(30, 60, 50, 46, 0, 77));
  // The call itself fills in the right padding, which the test did not set.
  EXPECT_EQ(param.pad_right, 1);
}

TEST_F(CodeLayers, ResizeTruncatesAndReadsOnlyAlignCorners) {
  // Both flags are set to show that they change nothing: nearest would yield only 10 and 255.
  const interp_param param{.nearest = 1, .half_pixel_centers = 1};
  _vtensor_* out = row_output(4);
  ASSERT_EQ(ops_interp("resize", ws_, row({10, 255}), out, &param), 0);
  // Output column i reads the input at i * 2 / 4. Column 1 falls halfway, at 132.5, and is cut to
  // 132; the last column lies past the end and repeats 255.
  EXPECT_THAT(codes_of(out), ElementsAre(10, 132, 255, 255));
}

TEST_F(CodeLayers, NonlinearMapLooksCodesUp) {
  std::vector<uint8_t> reversed(256);
  // Filled from the back, so that entry c holds 255 - c.
  std::iota(reversed.rbegin(), reversed.rend(), 0);
  _vtensor_* out = row_output(2);
  ASSERT_EQ(ops_nolinear_map("map", ws_, row({0, 200}), out, nullptr, row(reversed)), 0);
  EXPECT_THAT(codes_of(out), ElementsAre(255, 55));
}

TEST_F(CodeLayers, RefusalsWriteAndCommitNothing) {
  const LogCapture log;
  _vtensor_* x = row({1, 2}, quant_of(0.5f, 1));
  _vtensor_* out = row({7, 7});
  // A record that a successful run would commit to quant; the last check tells whether that
  // happened.
  out->next_quant = quant_of(0.25f, 9);
  // Nine inputs are too many for a sum, a product takes exactly two, and a null entry stands for a
  // tensor that could not be allocated.
  const TensorList one{x}, two{x, x}, three(3, x), nine(9, x), missing{x, nullptr};
  const power_param square{1, 0, 2};
  EXPECT_EQ(qopt_ops_esum_nhwc("", ws_, &nine, out), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_emul_nhwc("", ws_, &three, out), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_mul_nhwc("", ws_, &one, out), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_power_nhwc("", ws_, x, out, &square), kQoptNotSupported);
  EXPECT_EQ(qopt_ops_concat_nhwc("", ws_, &missing, out), kQoptOutOfMemory);
  EXPECT_EQ(qopt_ops_prelu_nhwc("", ws_, x, out, nullptr), kQoptNoData);
  for (const char* text : {"num is too large, 9", "input size(3) != 2", "power(2.000000) != 1.f",
                           "Malloc failed for no_need_requant", "|qopt_ops_prelu_nhwc|"}) {
    EXPECT_TRUE(log.contains(text)) << text;
  }

  // No rescale exists for a step of zero. The zero points 1 and 9 differ, so relu needs one too
  // and must refuse.
  out->next_quant.scale = 0;
  const pool_param single;
  EXPECT_EQ(qopt_ops_relu_nhwc("", ws_, x, out), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_leaky_relu_nhwc("", ws_, x, out, 0.5f), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_maxpooling_nhwc("", ws_, x, out, nullptr, &single), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_esum_nhwc("", ws_, &two, out), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_emul_nhwc("", ws_, &two, out), kQoptInvalidArgument);
  EXPECT_EQ(qopt_ops_concat_nhwc("", ws_, &one, out), kQoptInvalidArgument);
  // The output still has its first codes and record after all twelve refused calls.
  EXPECT_THAT(codes_of(out), ElementsAre(7, 7));
  EXPECT_EQ(out->quant, kPlain);
}

TEST(CodeInnerProduct, OutputStage) {
  // The fields are offset, multiplier and shift. 0.001 * 2^20 = 1048.576 is cut to 1048. The
  // offset is added before the multiplication, so the zero point 128 is first divided by 1048 /
  // 2^20.
  EXPECT_THAT(gemm_output_stage(0.001f, 128), FieldsAre((128 << 20) / 1048, 1048, 20));
  EXPECT_THAT(gemm_output_stage(0.01f, 0), FieldsAre(0, 20971, 21));
  EXPECT_THAT(gemm_output_stage(0x1p-26f, 0), FieldsAre(0, 1, 26));
  // At 2^-26 the multiplier is already down to 1. Half of that leaves nothing, and the zero point
  // 9 is dropped with it.
  EXPECT_THAT(gemm_output_stage(0x1p-27f, 9), FieldsAre(0, 0, 0));
}

TEST(CodeInnerProduct, MatchesRealArithmetic) {
  constexpr uint32_t kDepth = 37, kOutputs = 11;
  for (const uint32_t items : {1, 5}) {
    CodeBench bench(3);
    const Input x = bench.input({items, kDepth, 1, 1}), w = bench.input({1, 1, kDepth, kOutputs});
    const quant_param wide = quant_of(1, 128);
    std::vector<uint8_t> bias(kOutputs);
    // Codes 122 to 132 around the zero point 128 stand for biases of -6 to 4.
    std::iota(bias.begin(), bias.end(), 122);
    _vtensor_* out = bench.output({items, kOutputs, 1, 1}, wide);
    ASSERT_EQ(ops_innerproduct("fc", bench.ws(), x.tensor, out, w.tensor,
                               bench.codes({1, 1, 1, kOutputs}, bias, wide)),
              0);
    // One code of difference is allowed, as the output stage cuts its multiplier to an integer.
    EXPECT_TRUE(holds(out,
                      Values::generate(*out,
                                       [&](Index o) {
                                         double sum = bias[o.c] - 128;
                                         for (int k = 0; k < int(kDepth); ++k)
                                           sum += x({o.n, k, 0, 0}) * w({0, 0, k, o.c});
                                         return sum;
                                       }),
                      1e-5, support::Codes::kWithinOne));
    // The run must also record the layer under its name, with group 0.
    EXPECT_THAT(bench.ws()->registry->qopt_layer_groups, ElementsAre(testing::Pair("fc", 0)));
  }
}

}  // namespace
}  // namespace support

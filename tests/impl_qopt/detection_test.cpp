/*
 * Checks box suppression, multilevel patch pooling, proposal decoding and the mask stage on inputs
 * small enough to work out by hand. The feature maps are ramps, so a pooled value tells both which
 * map it came from and the point where it was read. Boxes are ordered top, left, bottom, right.
 * The stage tests run an op, change a parameter or an input and run it again on the same output
 * tensors, so the output counts have to follow each run.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "impl_qopt/qopt_detection.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "tests/impl_qopt/code_bench.h"
#include "tests/support/log_capture.h"

namespace MRAX {
namespace {

using support::floats_of;
using support::Index;
using support::Values;
using testing::ElementsAre;

auto near(const std::vector<float>& values) {
  return testing::Pointwise(testing::FloatNear(1e-3f), values);
}

TEST(Suppression, KeepsTheBestOfOverlappingBoxes) {
  // 1 covers half of 0; 2 is 0 with its corners swapped; 3 has no area; 4 lies apart.
  const Box boxes[] = {{0, 0, 4, 4}, {0, 0, 2, 4}, {4, 4, 0, 0}, {1, 1, 1, 3}, {9, 9, 10, 10}};
  const float scores[] = {0.8f, 0.7f, 0.6f, 0.9f, NAN};
  // Boxes 0 and 1 share 8 of 16 units of area, an overlap of exactly 0.5. An overlap must exceed
  // the threshold to drop a box, so 0.49 drops box 1 and 0.5 keeps it. The NaN score ranks last
  // but does not remove box 4.
  EXPECT_THAT(qopt_nms_f32(boxes, scores, 9, 0.49f), ElementsAre(3, 0, 4));
  EXPECT_THAT(qopt_nms_f32(boxes, scores, 9, 0.5f), ElementsAre(3, 0, 1, 4));
  // The limit of 3 ends the list after box 1; a negative limit gives an empty list.
  EXPECT_THAT(qopt_nms_f32(boxes, scores, 3, 1), ElementsAre(3, 0, 1));
  EXPECT_THAT(qopt_nms_f32(boxes, scores, -1, 1), ElementsAre());
}

class Detection : public testing::Test {
 protected:
  _vtensor_* nhwc(const tensor_shape& shape, std::vector<double> values) {
    return bench_.floats({shape, std::move(values)}, LAYOUT_NHWC).tensor;
  }
  // One channel whose value is base + 10 * (fraction of the height) + (fraction of the width).
  _vtensor_* ramp(double base) {
    // Row 4 adds 10 and column 2 adds 1, so the fraction 1 falls on the last row and column, not
    // past them.
    return bench_
        .floats(
            Values::generate({1, 1, 5, 3}, [=](Index i) { return base + 2.5 * i.y + 0.5 * i.x; }))
        .tensor;
  }
  _vtensor_* image() { return bench_.input({1, 1, 20, 40}).tensor; }
  _vtensor_* output(uint32_t channels) { return bench_.output({1, channels, 1, 1}); }

  CodeBench bench_;
  // Taken from bench_, which must therefore be declared first.
  _workspace_* ws_ = bench_.ws();
  support::LogCapture log_;
};

TEST_F(Detection, PatchesComeFromTheLevelOfTheirSizeAndAreZeroOutside) {
  const TensorList in{
      ramp(100), ramp(200),
      nhwc({4, 4, 1, 1}, {0, 0, 1, 1, 0.1, 0.2, 0.5, 0.6, 0.5, 0.5, 0.5, 0.5, 0.9, 0, 1.1, 1})};
  // Filled with -1, so that an expected 0 shows the op wrote it.
  _vtensor_* out = nhwc({4, 1, 2, 1}, std::vector(8, -1.0));
  const roi_align_param param{224, 224, 2, 1, 3};
  ASSERT_EQ(qopt_roi_align_multilevel_f32("crop", ws_, &in, out, &param), 0);
  // The two rows are read at the top and bottom edges of a box, the single column at its middle:
  // the second box starts with 100 + 10 * 0.1 + 0.4 = 101.4. Only the box of the whole image reads
  // the second map. The last box ends at 1.1, outside the map, hence its 0.
  EXPECT_THAT(floats_of(out), near({200.5, 210.5, 101.4, 105.4, 105.5, 105.5, 109.5, 0}));
}

class Proposals : public Detection {
 protected:
  int32_t run() { return qopt_ops_rcnn_proposal_nhwc_f32("rpn", ws_, &in_, &out_, &param_); }

  // Level 0: one anchor at two positions 10 apart. Level 1: two anchors at one position.
  const int32_t strides_[2] = {10, 20};
  const int32_t counts_[2] = {1, 2};
  rcnn_proposal_param param_{
      .num_levels = 2,
      .min_size = 2,
      .max_proposals = 1,
      .nms_threshold = 0.5f,
      .clip_top = 1,
      .clip_bottom = -2,
      .feat_strides = strides_,
      .anchor_counts = counts_,
      .anchors = bench_.floats({{1, 1, 3, 4}, {0, 0, 9, 8, 1, 0, 9, 9, 10, 20, 30, 30}}).tensor};
  // Each level gives a map, deltas and scores in this order, and the image comes last. At level
  // 0's second position the anchor spans columns 10 to 18. Delta 5 moves its centre by 5 / 10 of
  // the width, and 5 * ln 2, divided by 5, doubles the width: 10 to 26.
  TensorList in_{ramp(100),
                 nhwc({1, 4, 1, 2}, {0, 0, 0, 0, 0, 5, 0, 5 * std::log(2)}),
                 nhwc({1, 2, 1, 2}, {0, 1, 0, 3}),
                 ramp(200),
                 nhwc({1, 8, 1, 1}, std::vector(8, 0.0)),
                 nhwc({1, 4, 1, 1}, {0, 0.5, 0, 2}),
                 image()};
  TensorList out_{output(4), output(1)};
};

TEST_F(Proposals, AreDecodedRankedAndSuppressedAndTheOutputsFollowTheirCount) {
  ASSERT_EQ(run(), 0);
  EXPECT_THAT(floats_of(out_[0]), near({1, 10, 9, 26}));

  param_.max_proposals = 10;
  ASSERT_EQ(run(), 0);
  // Scores 3, 2 and 1 set the order. Rows are clipped to 1 and 20 - 2 = 18. The anchor {1, 0, 9,
  // 9} with score 0.5 shares 64 of 72 units with the last box and is suppressed.
  EXPECT_THAT(floats_of(out_[0]), near({1, 10, 9, 26, 10, 20, 18, 30, 1, 0, 9, 8}));
  // Each patch is one value read at the centre of its box: 200 + 10 * 5 / 20 + 18 / 40 = 202.95.
  EXPECT_THAT(floats_of(out_[1]), near({202.95, 207.625, 202.6}));

  // No box is this large. An empty result counts as success.
  param_.min_size = 50;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(out_[0]->n + out_[1]->n, 0U);
  EXPECT_EQ(ws_->status, 0);
}

TEST_F(Proposals, RefuseShortDeltas) {
  // Level 1 has two anchors and so needs 2 * 4 = 8 channels.
  in_[4] = nhwc({1, 4, 1, 1}, {0, 0, 0, 0});
  EXPECT_EQ(run(), kQoptInvalidArgument);
  EXPECT_TRUE(log_.contains("rcnn 8 != 4"));
}

TEST_F(Proposals, OfOneLevelOrNoneHaveNoMapToPoolFrom) {
  param_.max_proposals = 10;
  param_.num_levels = 1;
  // Removes the second level's three tensors but keeps the image, which must stay last.
  in_.erase(in_.begin() + 3, in_.end() - 1);
  ASSERT_EQ(run(), 0);
  EXPECT_THAT(floats_of(out_[0]), near({1, 10, 9, 26, 1, 0, 9, 8}));
  // The boxes are still found, but their patches are zeros, not values from the map of base 100.
  EXPECT_THAT(floats_of(out_[1]), ElementsAre(0, 0));

  param_.num_levels = 0;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(out_[0]->n + out_[1]->n, 0U);
  EXPECT_EQ(ws_->status, 0);
}

TEST_F(Detection, MaskStageSuppressesByClassAndKeepsTheBest) {
  // Two proposals on the same spot; class 2 moves the second one aside.
  std::vector<double> deltas(16);
  // In the second proposal's second group of four, this shifts the columns by 20 / 10 = 2 widths,
  // from 0..10 to 20..30.
  deltas[13] = 20;
  const TensorList in{
      ramp(100),
      ramp(200),
      image(),
      nhwc({2, 4, 1, 1}, {0, 0, 10, 10, 0, 0, 10, 10}),
      nhwc({2, 8, 1, 1}, deltas),
      nhwc({2, 3, 1, 1}, {std::log(5), std::log(3), std::log(2), std::log(3), 0, std::log(6)})};
  const TensorList out{output(4), output(1), output(1), output(1), output(1)};
  mask_postprocessor_param param{.num_feature_maps = 2,
                                 .min_size = 1,
                                 .nms_threshold = 0.5f,
                                 .max_per_class = 5,
                                 .max_detections = 3};
  // Captures by reference, so later changes of param reach the next run.
  const auto run = [&] {
    return qopt_ops_mask_postprocessor_nhwc_f32("mask", ws_, &in, &out, &param);
  };
  ASSERT_EQ(run(), 0);
  // Softmax gives 0.5, 0.3, 0.2 and 0.3, 0.1, 0.6, the first of each being the background. Class 1
  // loses its 0.1 to the 0.3 on the same spot; class 2 keeps both. Without a cut the order is by
  // class, then by score.
  EXPECT_THAT(floats_of(out[1]), near({0.3, 0.6, 0.2}));
  EXPECT_THAT(floats_of(out[2]), ElementsAre(0, 1, 1));

  // Cutting three detections to two ranks them across classes, so 0.6 now precedes 0.3.
  param.max_detections = 2;
  ASSERT_EQ(run(), 0);
  // Boxes are divided by the image's 20 rows and 40 columns: columns 20..30 become 0.5..0.75.
  EXPECT_THAT(floats_of(out[0]), near({0, 0.5, 0.5, 0.75, 0, 0, 0.5, 0.25}));
  EXPECT_THAT(floats_of(out[2]), ElementsAre(1, 0));
  EXPECT_EQ(out[3]->n, 2U);
  EXPECT_THAT(floats_of(out[4]), near({203.125, 202.625}));

  // The same heads without feature maps.
  param.num_feature_maps = 0;
  const TensorList heads(in.begin() + 2, in.end());
  ASSERT_EQ(qopt_ops_mask_postprocessor_nhwc_f32("mask", ws_, &heads, &out, &param), 0);
  EXPECT_THAT(floats_of(out[0]), near({0, 0.5, 0.5, 0.75, 0, 0, 0.5, 0.25}));
  EXPECT_THAT(floats_of(out[4]), ElementsAre(0, 0));

  param.num_feature_maps = 2;
  // The list is const but holds pointers, so the proposals can be emptied in place.
  in[3]->n = 0;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(out[4]->n, 0U);
  EXPECT_EQ(ws_->status, 0);
}

}  // namespace
}  // namespace MRAX

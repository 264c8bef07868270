/*
 * Checks the plans derived from the built-in network definitions: table sizes, agreement between
 * quantisation records, the layout of a parameter pack, and the last reader of a blob. Each test
 * builds a Plan and reads it through arrays(), steps() and layers(). Layer i belongs to step i,
 * and a convolution's step points at its weight array, with the bias right after it. No test loads
 * a pack or runs a network.
 */
#include "outline/models/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "outline/models/catalog.h"

namespace outline::net {
namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(Plan, TablesAddUpToTheKnownTotals) {
  struct Totals {
    std::vector<const Network*> networks;
    size_t arrays;
    uint32_t bytes;
    uint32_t outputs;
  };
  const Totals kCases[] = {
      {{&kOutlineMouthClassifier, &kMouthClassifier, &kEyebrowClassifier, &kEyeClassifier},
       17,
       55'552,
       2},
      {{&kLandmark51}, 108, 1'782'481, 102},
      {{&kEyeSmallPose, &kEyeMidPose, &kEyeBigPose}, 43, 308'184, 30},
      {{&kNormfaceV5}, 43, 356'628, 6},
      {{&kNormfaceV6}, 43, 160'020, 6},
      {{&kPreviewDetection}, 49, 632'476, 82},
      {{&kTrackingFt}, 73, 374'056, 82},
      {{&kTrackingPd, &kTrackingYl, &kTrackingYr}, 63, 357'080, 82},
      {{&kLipsFt, &kLipsPd, &kLipsYl, &kLipsYr}, 60, 317'440, 40},
  };
  for (const Totals& expected : kCases) {
    for (const Network* network : expected.networks) {
      SCOPED_TRACE(network->name);
      const Plan plan(*network);
      uint32_t bytes = 0;
      for (const model_param_array& array : plan.arrays()) bytes += array.bytes();
      EXPECT_EQ(plan.arrays().size(), expected.arrays);
      EXPECT_EQ(bytes, expected.bytes);
      EXPECT_EQ(plan.steps().back().dims, (Dims{1, expected.outputs, 1, 1}));
    }
  }

  // One array per data layer, two per convolution and one per PReLU make 19 + 2 * 385 + 153 = 942,
  // so the two totals below confirm each other.
  size_t arrays = 0;
  std::map<Op, int> calls;
  for (const Network* network : kNetworks) {
    arrays += Plan(*network).arrays().size();
    for (const Layer& layer : network->architecture.layers) ++calls[layer.op];
  }
  EXPECT_EQ(arrays, 942u);
  // A std::map iterates by key, so the pairs must stand in the order of the Op enumerators.
  EXPECT_THAT(calls, ElementsAre(Pair(Op::kData, 19), Pair(Op::kConv, 385), Pair(Op::kRelu, 160),
                                 Pair(Op::kPrelu, 153), Pair(Op::kMaxPooling, 58),
                                 Pair(Op::kEsum, 36), Pair(Op::kConcat, 12)));
}

// A slip in one digit of a table breaks these relations.
TEST(Plan, FixedRecordsAgreeWithEachOther) {
  for (const Network* network : kNetworks) {
    for (const auto& [kind, layer, record] : network->records) {
      // Bias scales follow another rule, which the second loop checks.
      if (kind == Kind::kBias) continue;
      SCOPED_TRACE(testing::Message() << network->name << " " << layer);
      // 255 code steps span the range, and the zero point is the code of 0: a record from -1 to
      // 1.55 has scale 0.01 and zero point 100. A minimum above 0 gives zero point 0.
      EXPECT_NEAR((record.max - record.min) / 255 / record.scale, 1, 1e-4);
      EXPECT_NEAR(std::max(-record.min / record.scale, 0.0f), record.zero_point, 1);
    }

    const Plan plan(*network);
    for (size_t i = 0; i < plan.layers().size(); ++i) {
      const Layer& layer = plan.layers()[i];
      if (layer.op != Op::kConv) continue;
      const RecordSource& input = plan.steps()[plan.producer(i, layer.inputs().front())].record;
      const RecordSource& weight = plan.arrays()[plan.steps()[i].first_array].record;
      const RecordSource& bias = plan.arrays()[plan.steps()[i].first_array + 1].record;
      // A record that comes with the pack has no value in the definition to compare.
      if (input.in_pack() || weight.in_pack() || bias.in_pack()) continue;
      // Products of input and weight codes count in units of both scales multiplied. The integer
      // bias is added to their sum, so its scale must be that product.
      EXPECT_NEAR(input.fixed.scale * weight.fixed.scale / bias.fixed.scale, 1, 1e-4)
          << network->name << " " << layer.name;
    }
  }
}

TEST(Plan, PackHoldsAlignedArraysThenOpenRecords) {
  const Plan plan(kLandmark51);
  const auto arrays = plan.arrays();
  // The data layer's three floats fill bytes 0 to 11.
  EXPECT_EQ(arrays[1].offset, 12u);
  EXPECT_EQ(arrays[2].offset, 96u);  // 81 weights end at 93.
  const uint32_t arrays_end = arrays.back().offset + arrays.back().bytes();
  EXPECT_FALSE(arrays[4].record.in_pack());
  EXPECT_EQ(arrays[5].record.pack_offset, arrays_end);
  // An open record takes 16 bytes: three floats and a 32-bit zero point.
  EXPECT_EQ(arrays[7].record.pack_offset, arrays_end + 16);

  // Here layer outputs follow: "relu/5" shares the record of "conv2d/4", the first open one.
  const Plan tracker(kTrackingYl);
  const uint32_t first_output = tracker.arrays().back().record.pack_offset + 16;
  EXPECT_EQ(tracker.steps()[3].record.pack_offset, first_output);
  EXPECT_EQ(tracker.steps()[4].record.pack_offset, first_output);
  EXPECT_EQ(tracker.steps()[5].record.pack_offset, first_output + 16);
  EXPECT_EQ(tracker.array_name(tracker.arrays()[29]),
            "wq_outline_preview_tracking_112_yl_quant_1_1_2_2_weight_depthwise_conv2d_49_data");
}

TEST(Plan, BlobsDieWithTheirLastReader) {
  const Plan plan(kEyeBigPose);
  std::map<std::string, std::vector<int>> released;
  for (size_t i = 0; i < plan.layers().size(); ++i) {
    const Layer& layer = plan.layers()[i];
    for (size_t k = 0; k < layer.inputs().size(); ++k) {
      // An entry appears only for a layer that ends some blob's life, so contains() below tells
      // whether a layer releases anything.
      if (plan.steps()[i].is_last_reader[k]) released[layer.name].push_back(layer.inputs()[k]);
    }
  }
  for (const char* name : {"data", "relu/30", "conv2d/32", "conv2d/44", "conv2d/48"}) {
    EXPECT_FALSE(released.contains(name)) << name;
  }
  EXPECT_THAT(released["join_add/42"], ElementsAre(11, 17));
  EXPECT_THAT(released["maxpooling/45"], ElementsAre(18));
  EXPECT_THAT(released["conv2d/49"], ElementsAre(21));
  // Slots come in the order of the layer's inputs, not sorted.
  EXPECT_THAT(released["concat/63"], ElementsAre(28, 25, 29));
}

}  // namespace
}  // namespace outline::net

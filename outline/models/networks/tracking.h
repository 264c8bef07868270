// The four preview tracking networks: a 112 x 112 face crop to the 41 core points, as x, y
// fractions of the side. ft serves frontal faces; pd (pitched down), yl and yr (yawed) share an
// architecture.
#pragma once

#include "outline/models/definition.h"
#include "outline/models/networks/prelu_trunk.h"

namespace outline::net {

// Builds two tracker shapes, one from the shared trunk with an extra residual bottleneck and one
// written out in full with relu activations, and binds one record set to the first and three to
// the second. This head keeps the trunk's 3 x 3 side while it widens 48 channels to 128 and
// narrows them again, because join_add/95 can add blobs 31 and 37 only if their shapes match. The
// kernel of conv2d/97 then covers the whole 3 x 3 map, and 82 outputs give an x and a y for each
// point.
inline constexpr Layer kFrontalTrackerHead[] = {
    conv("conv2d/80", 30, 31, {.outputs = 48, .pad = same()}),
    prelu("python_prelu1/82", 31),
    conv("conv2d/84", 31, 34, {.outputs = 128, .pad = same()}),
    prelu("python_prelu1/86", 34),
    depthwise("depthwise_conv2d/88", 34, 35, {.outputs = 128, .kernel = 3, .pad = same(1, 1)}),
    conv("conv2d/90", 35, 36, {.outputs = 128}),
    conv("conv2d/92", 36, 37, {.outputs = 48, .pad = same()}),
    prelu("python_prelu1/93", 37),
    esum("join_add/95", {31, 37}, 38),
    conv("conv2d/97", 38, 39, {.outputs = 512, .kernel = 3}),
    prelu("python_prelu1/99", 39),
    conv("conv2d/101", 39, kOutput, {.outputs = 82}),
};

// Layer order is running order, so the trunk has to stand before the head that reads its blob 30.
inline constexpr auto kFrontalTrackerLayers = join(kPreluTrunk, kFrontalTrackerHead);

// The highest blob is 39, and the output makes 41. The relu flag stays unset because the
// activations are prelus, which let negative values through and so have ranges of their own.
inline constexpr Architecture kFrontalTracker{
    .layers = kFrontalTrackerLayers,
    .input_side = 112,
    .blob_count = 41,
    .pooling_keeps_record = true,
};

// Layer names are unique only within one architecture: conv2d/80 and conv2d/84 also occur in the
// lips head with other sizes, so records cannot be moved between the two. The first prelu narrows
// its range from -10.8543 to -6.33278 at the low end, and the zero follows: 6.33278 / 0.06737 =
// 94.
inline constexpr FixedRecord kTrackingFtRecords[] = {
    weight("conv2d/1", {-2.88785f, 2.50563f, 0.0211509f, 137}),
    bias("conv2d/1", {-0.825456f, 1.77871f, 0.000165241f, 0}),
    output("conv2d/1", {-10.8543f, 11.1127f, 0.0861453f, 126}),
    slope("python_prelu1/3", {0.147172f, 1.68844f, 0.0060442f, 0}),
    output("python_prelu1/3", {-6.33278f, 10.8466f, 0.06737f, 94}),
    output("python_prelu1/23", {-2.30829f, 6.47699f, 0.0344521f, 67}),
    bias("depthwise_conv2d/31", {0, 1e-10f, 6.61185e-05f, 0}),
    output("join_add/52", {-1.7159f, 9.22297f, 0.0428975f, 40}),
    output("concat/78", {-0.890815f, 4.39192f, 0.0207166f, 43}),
    output("join_add/95", {-0.603194f, 3.05905f, 0.0143618f, 42}),
    output("conv2d/101", {0, 0.863959f, 0.00338807f, 0}),
};

// The output range ends at 0.863959 x 112 = 96.8 pixels, and one step is 0.38 pixels.
inline constexpr Network kTrackingFt{
    .name = "outline_preview_tracking_112_ft_quant_1_1_2_5",
    .architecture = kFrontalTracker,
    .records = kTrackingFtRecords,
    .warm_up = true,
};

// A deeper table than the frontal one, with four residual sums. Each sum needs both inputs in one
// shape, so the last convolution of a block returns to the channels it started from: 8 for
// join_add/22, 48 for join_add/42 and 32 for the other two. The early blocks work at 27 x 27 and
// 23 x 23, before the pooling to 12. The branches at the end follow the trunk's pattern and again
// give 3 x 16 = 48 channels at 3 x 3, in the order {47, 44, 48} that the head's weights expect.
inline constexpr Layer kTurnedTrackerLayers[] = {
    data(),
    // Stem: 112 x 112 to 27 x 27, halving one direction at a time.
    conv("conv2d/1", 0, 1, {.outputs = 4, .kernel = {1, 3}, .stride = {1, 2}}),
    relu("relu/2", 1),
    conv("conv2d/4", 1, 2, {.outputs = 4, .kernel = {3, 1}, .stride = {2, 1}}),
    relu("relu/5", 2),
    conv("conv2d/7", 2, 3, {.outputs = 8, .kernel = {1, 3}, .stride = {1, 2}}),
    relu("relu/8", 3),
    conv("conv2d/10", 3, 4, {.outputs = 8, .kernel = {3, 1}, .stride = {2, 1}}),
    relu("relu/11", 4),
    // Residual block.
    conv("conv2d/13", 4, 7, {.outputs = 12, .pad = same()}),
    relu("relu/14", 7),
    conv("conv2d/16", 7, 8, {.outputs = 4, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/17", 8),
    conv("conv2d/19", 8, 9, {.outputs = 8, .pad = same()}),
    relu("relu/20", 9),
    esum("join_add/22", {4, 9}, 10),
    // Widening to 48 x 23 x 23, and a residual block.
    conv("conv2d/24", 10, 11, {.outputs = 12, .kernel = 3}),
    relu("relu/25", 11),
    conv("conv2d/27", 11, 12, {.outputs = 12, .kernel = 3}),
    relu("relu/28", 12),
    conv("conv2d/30", 12, 13, {.outputs = 48, .pad = same()}),
    relu("relu/31", 13),
    conv("conv2d/33", 13, 16, {.outputs = 48, .pad = same()}),
    relu("relu/34", 16),
    conv("conv2d/36", 16, 17, {.outputs = 12, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/37", 17),
    conv("conv2d/39", 17, 18, {.outputs = 48, .pad = same()}),
    relu("relu/40", 18),
    esum("join_add/42", {13, 18}, 19),
    // Reduction to 6 x 6.
    max_pool("maxpooling/44", 19, 20, {.kernel = 2, .stride = 2, .pad = same()}),
    conv("conv2d/46", 20, 21, {.outputs = 64, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/47", 21),
    depthwise("depthwise_conv2d/49", 21, 22,
              {.outputs = 64, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    conv("conv2d/51", 22, 23, {.outputs = 64}),
    relu("relu/52", 23),
    conv("conv2d/54", 23, 24, {.outputs = 32, .pad = same()}),
    relu("relu/55", 24),
    // Residual bottleneck and residual block.
    conv("conv2d/57", 24, 27, {.outputs = 128, .pad = same()}),
    relu("relu/58", 27),
    depthwise("depthwise_conv2d/60", 27, 28, {.outputs = 128, .kernel = 3, .pad = same(1, 1)}),
    conv("conv2d/62", 28, 29, {.outputs = 128}),
    conv("conv2d/64", 29, 30, {.outputs = 32, .pad = same()}),
    relu("relu/65", 30),
    esum("join_add/67", {24, 30}, 31),
    conv("conv2d/69", 31, 34, {.outputs = 32, .pad = same()}),
    relu("relu/70", 34),
    conv("conv2d/72", 34, 35, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/73", 35),
    conv("conv2d/75", 35, 36, {.outputs = 32, .pad = same()}),
    relu("relu/76", 36),
    esum("join_add/78", {31, 36}, 37),
    // Three branches from 6 x 6 to 3 x 3.
    conv("conv2d/80", 37, 40, {.outputs = 8, .pad = same()}),
    max_pool("maxpooling/81", 37, 41, {.kernel = 2, .pad = same()}),
    relu("relu/82", 40),
    conv("conv2d/84", 40, 44, {.outputs = 16, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    conv("conv2d/85", 40, 45, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/86", 44),
    relu("relu/87", 45),
    conv("conv2d/90", 45, 46, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/91", 46),
    max_pool("maxpooling/93", 46, 47, {.kernel = 3, .stride = 2, .pad = same()}),
    conv("conv2d/96", 41, 48, {.outputs = 16, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    relu("relu/97", 48),
    concat("concat/99", {47, 44, 48}, 49),
    // Head.
    conv("conv2d/101", 49, 50, {.outputs = 512, .kernel = 3}),
    relu("relu/102", 50),
    conv("conv2d/104", 50, kOutput, {.outputs = 82}),
};

// Numbers run to 50 with gaps, and the output makes 52. With both flags set, a relu or a pooling
// has no record, and the range of a convolution before a relu already starts at 0.
inline constexpr Architecture kTurnedTracker{
    .layers = kTurnedTrackerLayers,
    .input_side = 112,
    .blob_count = 52,
    .relu_keeps_record = true,
    .pooling_keeps_record = true,
};

// The first bias step is the weight step times the image step of 1/128: 0.0155599 / 128 =
// 0.000121561. A new weight range would therefore change the bias record too.
inline constexpr FixedRecord kTrackingPdRecords[] = {
    weight("conv2d/1", {-2.12447f, 1.84329f, 0.0155599f, 137}),
    bias("conv2d/1", {-0.673596f, 1.80942f, 0.000121561f, 0}),
    output("conv2d/1", {0, 5.83111f, 0.0228671f, 0}),
    output("conv2d/104", {0, 0.877267f, 0.00344027f, 0}),
};

// Coordinates end at 0.877267 x 112 = 98.3 pixels.
inline constexpr Network kTrackingPd{
    .name = "outline_preview_tracking_112_pd_quant_1_1_2_2",
    .architecture = kTurnedTracker,
    .records = kTrackingPdRecords,
};

// Rounding the zero keeps 0 exact at a small cost at the ends: 1.02597 / 0.0107574 = 95.37 becomes
// 95, so the lowest weight is held as -95 x 0.0107574 = -1.02195.
inline constexpr FixedRecord kTrackingYlRecords[] = {
    weight("conv2d/1", {-1.02597f, 1.71716f, 0.0107574f, 95}),
    output("conv2d/1", {0, 4.0712f, 0.0159655f, 0}),
    output("conv2d/104", {0, 0.947254f, 0.00371472f, 0}),
};

// Coordinates end at 0.947254 x 112 = 106.1 pixels.
inline constexpr Network kTrackingYl{
    .name = "outline_preview_tracking_112_yl_quant_1_1_2_2",
    .architecture = kTurnedTracker,
    .records = kTrackingYlRecords,
};

inline constexpr FixedRecord kTrackingYrRecords[] = {
    weight("conv2d/1", {-1.24398f, 0.996948f, 0.00878795f, 142}),
    output("conv2d/1", {0, 3.43475f, 0.0134696f, 0}),
    output("conv2d/104", {0, 0.909631f, 0.00356718f, 0}),
};

// Coordinates end at 0.909631 x 112 = 101.9 pixels.
inline constexpr Network kTrackingYr{
    .name = "outline_preview_tracking_112_yr_quant_1_1_2_2",
    .architecture = kTurnedTracker,
    .records = kTrackingYrRecords,
};

}  // namespace outline::net

// The preview detection network: an aligned 112 x 112 face to the 41 core points, as x, y fractions
// of the side. The concatenation and the head run in float.
#pragma once

#include "outline/models/definition.h"
#include "outline/models/networks/selection_texts.h"

namespace outline::net {

// Maps an aligned face to 82 numbers through a stem, two blocks that widen, filter by channel and
// narrow again, three parallel branches and a dense head. The branches have to meet at 4 x 4
// before they can be joined, and two of them depend on pooling that rounds up: pool3_2 takes 11 to
// 4, and pool3_3 takes 13 to 7, which the next convolution halves to 4. Joined, they give 12 + 40
// + 12 = 64 channels. A prelu works in place, so it must stand before the layers that read its
// blob.
inline constexpr Layer kDetectionLayers[] = {
    data(),
    // Stem: 112 x 112 to 25 x 25.
    conv("net1_conv1", 0, 1, {.outputs = 8, .kernel = 3}),
    prelu("net1_PReLU1", 1),
    conv("net1_conv1_2", 1, 2, {.outputs = 16, .kernel = 3}),
    prelu("net1_PReLU1_2", 2),
    max_pool("net1_pool1", 2, 3, {.kernel = 2, .stride = 2}),
    conv("net1_conv2", 3, 4, {.outputs = 24, .kernel = 3}),
    prelu("net1_PReLU2", 4),
    conv("net1_conv2_2", 4, 5, {.outputs = 32, .kernel = 3}),
    prelu("net1_PReLU2_2", 5),
    max_pool("net1_pool2", 5, 6, {.kernel = 2, .stride = 2}),
    // Two inverted residual blocks, to 13 x 13.
    conv("conv3_expand", 6, 7, {.outputs = 144}),
    prelu("conv3_PReLU", 7),
    depthwise("conv3_dwise", 7, 8, {.outputs = 144, .kernel = 3, .stride = 2, .pad = border(1)}),
    prelu("conv3_dwise_PReLU", 8),
    conv("conv3_linear", 8, 9, {.outputs = 32}),
    conv("conv4_expand", 9, 12, {.outputs = 192}),
    prelu("conv4_expand_PReLU", 12),
    depthwise("conv4_dwise", 12, 13, {.outputs = 192, .kernel = 3, .pad = border(1)}),
    prelu("conv4_dwise_PReLU", 13),
    conv("conv4_linear", 13, 14, {.outputs = 32}),
    esum("block_3", {9, 14}, 15),
    // Three branches from 13 x 13 to 4 x 4.
    conv("net1_conv3_1a", 15, 18, {.outputs = 8}),
    prelu("net1_PReLU3_1a", 18),
    conv("net1_conv3_1b", 18, 21, {.outputs = 12, .kernel = 3, .stride = 3}),
    prelu("net1_PReLU3_1b", 21),
    conv("net1_conv3_2a", 18, 22, {.outputs = 32, .kernel = 3}),
    prelu("net1_PReLU3_2a", 22),
    conv("net1_conv3_2b", 22, 23, {.outputs = 40, .kernel = 3, .pad = border(1)}),
    prelu("net1_PReLU3_2b", 23),
    max_pool("pool3_2", 23, 24, {.kernel = 3, .stride = 3}),
    max_pool("pool3_3", 15, 25, {.kernel = 2, .stride = 2}),
    conv("net1_conv3_3", 25, 26, {.outputs = 12, .kernel = 3, .stride = 2, .pad = border(1)}),
    prelu("net1_PReLU3_3", 26),
    concat("concat_feature", {21, 24, 26}, 27),
    // Head.
    conv("Conv5_Dense", 27, 28, {.outputs = 512, .kernel = 4}),
    prelu("Conv5_Dense_PReLU", 28),
    conv("fc_landmark", 28, kOutput, {.outputs = 82}),
};

// Blob numbers have gaps (10 and 11, for example), so 30 is not the number of blobs in use: it
// covers indices 0 to 28 and the output. The two orders give the layout of the stored weights; a
// wrong one would shuffle the values without changing any size, so the mistake would show only in
// the points. Poolings keep the range of their input and have no records.
inline constexpr Architecture kDetector{
    .layers = kDetectionLayers,
    .input_side = 112,
    .blob_count = 30,
    .weight_order = Order::kNchw,
    .depthwise_order = Order::kNchw,
    .pooling_keeps_record = true,
};

// The records for net1_PReLU3_3 and concat_feature are the same, so that branch joins the others
// without a change of scale. In the stem, slopes of at most 0.339437 lift the low end from
// -3.47278 to -0.449445, and (3.97153 + 0.449445) / 255 gives the finer step 0.0173372. The first
// bias again uses an image step of 1/128: 0.00379164 / 128 = 2.96221e-05.
inline constexpr FixedRecord kPreviewDetectionRecords[] = {
    weight("net1_conv1", {-0.612215f, 0.354652f, 0.00379164f, 161}),
    bias("net1_conv1", {-0.170124f, 0.212516f, 2.96221e-05f, 0}),
    output("net1_conv1", {-3.47278f, 3.97153f, 0.0291934f, 119}),
    slope("net1_PReLU1", {-0.0743761f, 0.339437f, 0.0016228f, 46}),
    output("net1_PReLU1", {-0.449445f, 3.97153f, 0.0173372f, 26}),
    output("net1_PReLU1_2", {-0.83089f, 2.8693f, 0.0145105f, 57}),
    output("block_3", {-2.6568f, 1.72593f, 0.0171872f, 155}),
    output("net1_PReLU3_3", {-0.816935f, 3.16203f, 0.0156038f, 52}),
    output("concat_feature", {-0.816935f, 3.16203f, 0.0156038f, 52}),
    weight("Conv5_Dense", {-0.230585f, 0.22076f, 0.00176998f, 130}),
    weight("fc_landmark", {-0.220521f, 0.243741f, 0.00182064f, 121}),
    output("fc_landmark", {0, 0.98068f, 0.00384581f, 0}),
};

// The 82 outputs are 41 pairs, x before y. network_points reads 2 x N values from a bare pointer,
// so its N and the output count of fc_landmark have to change together.
inline constexpr Network kPreviewDetection{
    .name = "outline_preview_det_v1_nobn",
    .architecture = kDetector,
    .records = kPreviewDetectionRecords,
    .selection_text = preview_det_selection_text,
};

}  // namespace outline::net

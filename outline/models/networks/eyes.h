// The three eye networks, one for each range of head yaw: a 112 x 112 crop around an eye to its 15
// points, as x, y fractions of the side.
#pragma once

#include "outline/models/definition.h"

namespace outline::net {

// Describes one layer shape and the three record sets that run on it. Pairs of one-direction
// convolutions take the side from 112 to 55 and 27, two plain ones to 25 and 23, and the rest goes
// through 12, 6 and 3 to 1. Padding of same(0, 1) adds one row and column at the far end only: (12
// + 1 - 3) / 2 + 1 = 6. The bottleneck returns from 128 to 32 channels so that join_add/42 can add
// blobs 11 and 17. Two convolutions read blob 21, so relu/46 must run before both.
inline constexpr Layer kEyeLayers[] = {
    data(),
    // Stem: 112 x 112 to 12 x 12, halving one direction at a time.
    conv("conv2d/1", 0, 1, {.outputs = 4, .kernel = {1, 3}, .stride = {1, 2}}),
    relu("relu/2", 1),
    conv("conv2d/4", 1, 2, {.outputs = 4, .kernel = {3, 1}, .stride = {2, 1}}),
    relu("relu/5", 2),
    conv("conv2d/7", 2, 3, {.outputs = 8, .kernel = {1, 3}, .stride = {1, 2}}),
    relu("relu/8", 3),
    conv("conv2d/10", 3, 4, {.outputs = 8, .kernel = {3, 1}, .stride = {2, 1}}),
    relu("relu/11", 4),
    conv("conv2d/13", 4, 5, {.outputs = 16, .kernel = 3}),
    relu("relu/14", 5),
    conv("conv2d/16", 5, 6, {.outputs = 16, .kernel = 3}),
    relu("relu/17", 6),
    max_pool("maxpooling/19", 6, 7, {.kernel = 2, .stride = 2, .pad = same()}),
    // Reduction to 6 x 6.
    conv("conv2d/21", 7, 8, {.outputs = 96, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/22", 8),
    depthwise("depthwise_conv2d/24", 8, 9,
              {.outputs = 96, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    conv("conv2d/26", 9, 10, {.outputs = 96}),
    relu("relu/27", 10),
    conv("conv2d/29", 10, 11, {.outputs = 32, .pad = same()}),
    relu("relu/30", 11),
    // Residual bottleneck.
    conv("conv2d/32", 11, 14, {.outputs = 128, .pad = same()}),
    relu("relu/33", 14),
    depthwise("depthwise_conv2d/35", 14, 15, {.outputs = 128, .kernel = 3, .pad = same(1, 1)}),
    conv("conv2d/37", 15, 16, {.outputs = 128}),
    conv("conv2d/39", 16, 17, {.outputs = 32, .pad = same()}),
    relu("relu/40", 17),
    esum("join_add/42", {11, 17}, 18),
    // Three branches from 6 x 6 to 3 x 3.
    conv("conv2d/44", 18, 21, {.outputs = 8, .pad = same()}),
    max_pool("maxpooling/45", 18, 22, {.kernel = 2, .pad = same()}),
    relu("relu/46", 21),
    conv("conv2d/48", 21, 25, {.outputs = 16, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    conv("conv2d/49", 21, 26, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/50", 25),
    relu("relu/51", 26),
    conv("conv2d/54", 26, 27, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    relu("relu/55", 27),
    max_pool("maxpooling/57", 27, 28, {.kernel = 3, .stride = 2, .pad = same()}),
    conv("conv2d/60", 22, 29, {.outputs = 16, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    relu("relu/61", 29),
    concat("concat/63", {28, 25, 29}, 30),
    // Head.
    conv("conv2d/65", 30, 31, {.outputs = 512, .kernel = 3}),
    relu("relu/66", 31),
    conv("conv2d/68", 31, kOutput, {.outputs = 30}),
};

// A relu has no record here, because the record of the convolution before it already describes the
// range after the relu. That range starts at 0, so cutting off at its low end does the work of the
// relu, and no 8-bit value is spent on negatives: 3.92922 / 255 = 0.0154087 for the first layer.
// Blob numbers run to 31 with gaps, and the output brings the count to 33.
inline constexpr Architecture kEye{
    .layers = kEyeLayers,
    .input_side = 112,
    .blob_count = 33,
    .relu_keeps_record = true,
    .pooling_keeps_record = true,
};

// Both depthwise layers and conv2d/37 have no relu after them, so their ranges go below zero and
// have a zero point in the middle. Giving them a range from 0 would cut off half of their signal.
// The last layer has no relu either, yet starts at 0, since its outputs are fractions of the side.
// The depthwise bias range of 0 to 1e-10 is far below its step of 0.00242445 x 0.0321025 =
// 7.7831e-05, so those biases round to 0.
inline constexpr FixedRecord kEyeSmallPoseRecords[] = {
    weight("conv2d/1", {-1.04644f, 1.5594f, 0.010219f, 102}),
    bias("conv2d/1", {-0.0824731f, 0.725824f, 7.98357e-05f, 0}),
    output("conv2d/1", {0, 3.92922f, 0.0154087f, 0}),
    output("conv2d/4", {0, 2.5491f, 0.00999647f, 0}),
    output("conv2d/7", {0, 6.57215f, 0.0257731f, 0}),
    output("conv2d/10", {0, 5.73851f, 0.0225039f, 0}),
    output("conv2d/13", {0, 10.848f, 0.0425411f, 0}),
    output("conv2d/16", {0, 8.74676f, 0.034301f, 0}),
    output("conv2d/21", {0, 8.18614f, 0.0321025f, 0}),
    weight("depthwise_conv2d/24", {-0.250702f, 0.367534f, 0.00242445f, 103}),
    bias("depthwise_conv2d/24", {0, 1e-10f, 7.7831e-05f, 0}),
    output("depthwise_conv2d/24", {-2.92739f, 3.04449f, 0.0234191f, 125}),
    output("conv2d/26", {0, 6.74292f, 0.0264428f, 0}),
    output("conv2d/29", {0, 4.07661f, 0.0159867f, 0}),
    output("conv2d/32", {0, 7.31894f, 0.0287017f, 0}),
    output("depthwise_conv2d/35", {-1.81113f, 2.34957f, 0.0163165f, 111}),
    output("conv2d/37", {-6.78714f, 6.12868f, 0.0506503f, 134}),
    output("conv2d/39", {0, 8.16689f, 0.032027f, 0}),
    output("join_add/42", {0, 8.65008f, 0.0339219f, 0}),
    output("conv2d/44", {0, 5.79616f, 0.02273f, 0}),
    output("conv2d/48", {0, 1.00345f, 0.00393509f, 0}),
    output("conv2d/49", {0, 4.19838f, 0.0164642f, 0}),
    output("conv2d/54", {0, 0.793149f, 0.00311039f, 0}),
    output("conv2d/60", {0, 1.38714f, 0.00543974f, 0}),
    output("concat/63", {0, 1.37221f, 0.00538123f, 0}),
    output("conv2d/65", {0, 2.35031f, 0.00921689f, 0}),
    weight("conv2d/68", {-0.335244f, 0.290874f, 0.00245536f, 137}),
    bias("conv2d/68", {0.0371269f, 0.234303f, 2.26308e-05f, 0}),
    output("conv2d/68", {0, 0.950818f, 0.0037287f, 0}),
};

// In pixels of a 112 crop, the range of the last layer ends at 0.950818 x 112 = 106.5, and one
// step is 0.0037287 x 112 = 0.42. Fixed-point output can place a point no finer than that.
inline constexpr Network kEyeSmallPose{
    .name = "outline_pre_trk_112_eye_smallpose_1_0_0",
    .architecture = kEye,
    .records = kEyeSmallPoseRecords,
    .warm_up = true,
};

// The three branches arrive at concat/63 with different steps and must be brought to its single
// one before their bytes can lie side by side. A value of 0.4 is 168 at the conv2d/54 step of
// 0.00238577, but 65 at the joined step of 0.00613566. Copying the bytes unchanged would scale
// that branch wrongly. The joined range ends at 1.56459, a little under the 1.59211 of conv2d/60,
// so the highest values of that branch are cut off.
inline constexpr FixedRecord kEyeMidPoseRecords[] = {
    weight("conv2d/1", {-0.799728f, 0.851743f, 0.00647635f, 123}),
    bias("conv2d/1", {-0.129526f, 0.254098f, 5.05965e-05f, 0}),
    output("conv2d/1", {0, 2.2596f, 0.00886116f, 0}),
    output("conv2d/4", {0, 4.94006f, 0.0193728f, 0}),
    output("conv2d/7", {0, 5.73791f, 0.0225016f, 0}),
    output("conv2d/10", {0, 5.71703f, 0.0224197f, 0}),
    output("conv2d/13", {0, 11.3832f, 0.0446399f, 0}),
    output("conv2d/16", {0, 9.76271f, 0.0382851f, 0}),
    output("conv2d/21", {0, 8.29265f, 0.0325202f, 0}),
    weight("depthwise_conv2d/24", {-0.244496f, 0.25232f, 0.0019483f, 125}),
    bias("depthwise_conv2d/24", {0, 1e-10f, 6.33591e-05f, 0}),
    output("depthwise_conv2d/24", {-2.96797f, 2.85382f, 0.0228305f, 130}),
    output("conv2d/26", {0, 6.14479f, 0.0240972f, 0}),
    output("conv2d/29", {0, 5.64608f, 0.0221415f, 0}),
    output("conv2d/32", {0, 7.07001f, 0.0277255f, 0}),
    output("depthwise_conv2d/35", {-2.85421f, 2.27131f, 0.0201001f, 142}),
    output("conv2d/37", {-13.813f, 12.0863f, 0.101566f, 136}),
    output("conv2d/39", {0, 8.78442f, 0.0344487f, 0}),
    output("join_add/42", {0, 10.076f, 0.0395139f, 0}),
    output("conv2d/44", {0, 7.68871f, 0.0301518f, 0}),
    output("conv2d/48", {0, 1.26974f, 0.00497936f, 0}),
    output("conv2d/49", {0, 16.6486f, 0.0652885f, 0}),
    output("conv2d/54", {0, 0.608372f, 0.00238577f, 0}),
    output("conv2d/60", {0, 1.59211f, 0.00624358f, 0}),
    output("concat/63", {0, 1.56459f, 0.00613566f, 0}),
    output("conv2d/65", {0, 1.61f, 0.00631373f, 0}),
    weight("conv2d/68", {-0.387625f, 0.419398f, 0.00316479f, 122}),
    bias("conv2d/68", {0.0594699f, 0.201865f, 1.99817e-05f, 0}),
    output("conv2d/68", {0, 0.941056f, 0.00369042f, 0}),
};

// It takes the same input and gives the same 30 outputs as the other two, so a caller can switch
// between them by yaw without changing the crop size or the reading of the points. The furthest
// coordinate here is 0.941056 x 112 = 105.4 pixels.
inline constexpr Network kEyeMidPose{
    .name = "outline_pre_trk_112_eye_midpose_1_0_0",
    .architecture = kEye,
    .records = kEyeMidPoseRecords,
    .warm_up = true,
};

// A sum has its own record because neither input's range describes it. The inputs of join_add/42
// end at 5.51792 (conv2d/29) and 9.72192 (conv2d/39), so a sum could reach 15.24, but the record
// ends at 10.6632 and larger sums are cut off there. The narrower range buys a finer step for the
// common values.
inline constexpr FixedRecord kEyeBigPoseRecords[] = {
    weight("conv2d/1", {-1.1853f, 1.682f, 0.0112443f, 105}),
    bias("conv2d/1", {-0.286597f, 0.703393f, 8.78464e-05f, 0}),
    output("conv2d/1", {0, 3.63041f, 0.0142369f, 0}),
    output("conv2d/4", {0, 3.91692f, 0.0153605f, 0}),
    output("conv2d/7", {0, 4.04705f, 0.0158708f, 0}),
    output("conv2d/10", {0, 4.9867f, 0.0195557f, 0}),
    output("conv2d/13", {0, 8.92164f, 0.0349868f, 0}),
    output("conv2d/16", {0, 9.20285f, 0.0360896f, 0}),
    output("conv2d/21", {0, 8.06499f, 0.0316274f, 0}),
    weight("depthwise_conv2d/24", {-0.287798f, 0.249707f, 0.00210786f, 137}),
    bias("depthwise_conv2d/24", {0, 1e-10f, 6.66662e-05f, 0}),
    output("depthwise_conv2d/24", {-3.28734f, 2.61598f, 0.0231503f, 142}),
    output("conv2d/26", {0, 6.7905f, 0.0266294f, 0}),
    output("conv2d/29", {0, 5.51792f, 0.0216389f, 0}),
    output("conv2d/32", {0, 7.63649f, 0.029947f, 0}),
    output("depthwise_conv2d/35", {-2.17394f, 1.93239f, 0.0161033f, 135}),
    output("conv2d/37", {-6.72561f, 6.77857f, 0.0529576f, 127}),
    output("conv2d/39", {0, 9.72192f, 0.0381252f, 0}),
    output("join_add/42", {0, 10.6632f, 0.0418165f, 0}),
    output("conv2d/44", {0, 7.09134f, 0.0278092f, 0}),
    output("conv2d/48", {0, 2.12262f, 0.00832401f, 0}),
    output("conv2d/49", {0, 6.58469f, 0.0258223f, 0}),
    output("conv2d/54", {0, 1.84711f, 0.00724355f, 0}),
    output("conv2d/60", {0, 2.22095f, 0.00870961f, 0}),
    output("concat/63", {0, 2.16239f, 0.00847995f, 0}),
    output("conv2d/65", {0, 1.73518f, 0.00680461f, 0}),
    weight("conv2d/68", {-0.425882f, 0.446489f, 0.00342106f, 124}),
    bias("conv2d/68", {0.106322f, 0.264008f, 2.3279e-05f, 0}),
    output("conv2d/68", {0, 0.963806f, 0.00377963f, 0}),
};

// The output range ends at 0.963806 x 112 = 107.9 pixels and starts at 0. An eye point in the last
// four pixels of the crop cannot be expressed, so the crop has to leave some margin around the
// eye.
inline constexpr Network kEyeBigPose{
    .name = "outline_pre_trk_112_eye_bigpose_1_0_0",
    .architecture = kEye,
    .records = kEyeBigPoseRecords,
    .warm_up = true,
};

}  // namespace outline::net

// The four lips networks, one for each head pose (frontal, pitched down, yawed either way): a
// 112 x 112 crop of the mouth to its 20 points, as x, y fractions of the side.
#pragma once

#include "outline/models/definition.h"
#include "outline/models/networks/prelu_trunk.h"

namespace outline::net {

// Completes the shared trunk with a three-layer head and gives the result four sets of records.
// The head starts from blob 30, whose 3 x 3 side the first kernel covers whole, leaving 512 values
// at one position. The last layer turns them into 40 numbers, an x and a y for each point.
inline constexpr Layer kLipsHead[] = {
    conv("conv2d/80", 30, 31, {.outputs = 512, .kernel = 3}),
    prelu("python_prelu1/82", 31),
    conv("conv2d/84", 31, kOutput, {.outputs = 40}),
};

// The trunk comes first, since it writes the blob 30 that conv2d/80 reads.
inline constexpr auto kLipsLayers = join(kPreluTrunk, kLipsHead);

// Indices 0 to 31 and the output make 33.
inline constexpr Architecture kLips{
    .layers = kLipsLayers,
    .input_side = 112,
    .blob_count = 33,
    .pooling_keeps_record = true,
};

inline constexpr FixedRecord kLipsFtRecords[] = {
    weight("conv2d/1", {-3.85918f, 2.85473f, 0.0263291f, 147}),
    bias("conv2d/1", {-1.01287f, 0.657924f, 0.000205696f, 0}),
    output("conv2d/1", {-6.07417f, 7.16441f, 0.051916f, 117}),
    slope("python_prelu1/3", {0.711348f, 1.35568f, 0.00252681f, 0}),
    output("python_prelu1/3", {-7.33301f, 6.83303f, 0.0555531f, 132}),
    output("python_prelu1/23", {-4.7486f, 10.3876f, 0.0593576f, 80}),
    weight("depthwise_conv2d/31", {-0.2657f, 0.249474f, 0.00202029f, 132}),
    bias("depthwise_conv2d/31", {0, 1e-10f, 8.24068e-05f, 0}),
    output("join_add/52", {-1.80026f, 7.76361f, 0.0375054f, 48}),
    output("concat/78", {-0.519848f, 1.61824f, 0.00838465f, 62}),
    weight("conv2d/80", {-1.95736f, 0.51612f, 0.00969993f, 202}),
    output("conv2d/80", {-2.48691f, 1.94779f, 0.017391f, 143}),
    weight("conv2d/84", {-0.220115f, 0.176404f, 0.00155498f, 142}),
    output("conv2d/84", {0, 0.955554f, 0.00374727f, 0}),
};

inline constexpr Network kLipsFt{
    .name = "outline_pre_trk_112_lips_ft_1_0_0",
    .architecture = kLips,
    .records = kLipsFtRecords,
    .warm_up = true,
};

// The range ends at 0.964241 x 112 = 108.0 pixels.
inline constexpr FixedRecord kLipsPdRecords[] = {
    output("conv2d/84", {0, 0.964241f, 0.00378134f, 0}),
};

inline constexpr Network kLipsPd{
    .name = "outline_pre_trk_112_lips_pd_quant_1_0_8_1",
    .architecture = kLips,
    .records = kLipsPdRecords,
};

// One output step is 0.00373137 x 112 = 0.42 pixels.
inline constexpr FixedRecord kLipsYlRecords[] = {
    output("conv2d/84", {0, 0.9515f, 0.00373137f, 0}),
};

inline constexpr Network kLipsYl{
    .name = "outline_pre_trk_112_lips_yl_quant_1_0_8_1",
    .architecture = kLips,
    .records = kLipsYlRecords,
};

// The furthest coordinate is 0.943034 x 112 = 105.6 pixels, the lowest limit of the four.
inline constexpr FixedRecord kLipsYrRecords[] = {
    output("conv2d/84", {0, 0.943034f, 0.00369817f, 0}),
};

inline constexpr Network kLipsYr{
    .name = "outline_pre_trk_112_lips_yr_quant_1_0_8_1",
    .architecture = kLips,
    .records = kLipsYrRecords,
};

}  // namespace outline::net

// The layers that the frontal tracking network and the lips networks share: from a 112 x 112 crop
// to 48 x 3 x 3 features in blob 30.
#pragma once

#include "outline/models/definition.h"

namespace outline::net {

// Extracts the features on which five networks build, so an edit here reaches all of them. A head
// is appended with join and has to start from blob 30. The side goes through 55, 27, 25, 23, 12
// and 6 to 3, where three branches of 16 channels meet. The order {28, 25, 29} in the concat fixes
// which channels belong to which branch; swapping entries keeps every size but feeds the head's
// weights the wrong features. Each prelu rewrites its blob, so python_prelu1/57 must precede the
// two convolutions that read blob 21.
inline constexpr Layer kPreluTrunk[] = {
    data(),
    // Stem: 112 x 112 to 12 x 12, halving one direction at a time.
    conv("conv2d/1", 0, 1, {.outputs = 4, .kernel = {1, 3}, .stride = {1, 2}}),
    prelu("python_prelu1/3", 1),
    conv("conv2d/5", 1, 2, {.outputs = 4, .kernel = {3, 1}, .stride = {2, 1}}),
    prelu("python_prelu1/7", 2),
    conv("conv2d/9", 2, 3, {.outputs = 8, .kernel = {1, 3}, .stride = {1, 2}}),
    prelu("python_prelu1/11", 3),
    conv("conv2d/13", 3, 4, {.outputs = 8, .kernel = {3, 1}, .stride = {2, 1}}),
    prelu("python_prelu1/15", 4),
    conv("conv2d/17", 4, 5, {.outputs = 16, .kernel = 3}),
    prelu("python_prelu1/19", 5),
    conv("conv2d/21", 5, 6, {.outputs = 16, .kernel = 3}),
    prelu("python_prelu1/23", 6),
    max_pool("maxpooling/25", 6, 7, {.kernel = 2, .stride = 2, .pad = same()}),
    // Reduction to 6 x 6.
    conv("conv2d/27", 7, 8, {.outputs = 96, .kernel = 3, .pad = same(1, 1)}),
    prelu("python_prelu1/29", 8),
    depthwise("depthwise_conv2d/31", 8, 9,
              {.outputs = 96, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    conv("conv2d/33", 9, 10, {.outputs = 96}),
    prelu("python_prelu1/35", 10),
    conv("conv2d/37", 10, 11, {.outputs = 32, .pad = same()}),
    prelu("python_prelu1/39", 11),
    // Residual bottleneck.
    conv("conv2d/41", 11, 14, {.outputs = 128, .pad = same()}),
    prelu("python_prelu1/43", 14),
    depthwise("depthwise_conv2d/45", 14, 15, {.outputs = 128, .kernel = 3, .pad = same(1, 1)}),
    conv("conv2d/47", 15, 16, {.outputs = 128}),
    conv("conv2d/49", 16, 17, {.outputs = 32, .pad = same()}),
    prelu("python_prelu1/50", 17),
    esum("join_add/52", {11, 17}, 18),
    // Three branches from 6 x 6 to 3 x 3.
    conv("conv2d/54", 18, 21, {.outputs = 8, .pad = same()}),
    max_pool("maxpooling/55", 18, 22, {.kernel = 2, .pad = same()}),
    prelu("python_prelu1/57", 21),
    conv("conv2d/59", 21, 25, {.outputs = 16, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    conv("conv2d/60", 21, 26, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    prelu("python_prelu1/62", 25),
    prelu("python_prelu1/65", 26),
    conv("conv2d/67", 26, 27, {.outputs = 16, .kernel = 3, .pad = same(1, 1)}),
    prelu("python_prelu1/69", 27),
    max_pool("maxpooling/71", 27, 28, {.kernel = 3, .stride = 2, .pad = same()}),
    conv("conv2d/74", 22, 29, {.outputs = 16, .kernel = 3, .stride = 2, .pad = same(0, 1)}),
    prelu("python_prelu1/76", 29),
    concat("concat/78", {28, 25, 29}, 30),
};

}  // namespace outline::net

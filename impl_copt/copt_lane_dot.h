// The float NHWC convolution that reads filters as they are stored. Each dot product runs in four
// lanes over groups of four input channels, and the lanes are added as (l0 + l1) + (l2 + l3).
#pragma once

#include <cstdint>

#include "impl_copt/copt_conv_layer.h"

namespace MRAX {

// Where the bias and the `rest`, the products of the input channels beyond the last group of four,
// enter the sum. It differs between filters in whole blocks of four and those left over.
enum class SumOrder : uint8_t {
  // Block: rest + lanes, then bias. Leftover: (l2 + l3) + (rest + (l0 + l1)), then bias.
  kGeneral,
  // Block: lanes + bias, then the rest one by one. Leftover: lanes, the rest one by one, then bias.
  // Only for 1 x 1 windows.
  kPointwise,
};

// Computes the given output rows and filters of one batch item. Blocks of four filters are counted
// from `first_filter`.
void lane_dot_conv(const FloatConv& item, SumOrder order, int32_t first_row, int32_t end_row,
                   int32_t first_filter, int32_t end_filter);

}  // namespace MRAX

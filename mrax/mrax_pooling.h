// Max pooling of NHWC data, for uint8 codes and floats alike. Positions outside the input take no
// part; a window wholly outside gives the type's lowest value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mrax/mrax_operands.h"
#include "mrax/mrax_task.h"
#include "mrax/mrax_windows.h"

namespace MRAX {

// Pools output rows of one batch item.
template <typename T>
struct MaxPoolRows {
  const T* input;
  T* output;
  // Optional. Gets, at each output element's offset, the offset of its first maximum in the input.
  // An empty window leaves its entry alone, and so does a float window that holds nothing above the
  // lowest finite value.
  float* index;
  int32_t input_channels;
  int32_t output_channels;  // at most `input_channels`
  Windows windows;

  void operator()(TaskRange rows) const;
};

// Calls `visit` with the MaxPoolRows of each batch item. `index` is optional, and counts as absent
// when its data cannot be had.
template <typename T, typename Visitor>
void for_each_pool_item(const OperandData<T>& data, _vtensor_* index, const tensor_shape& in,
                        const tensor_shape& out, const pool_param& param, Visitor visit) {
  float* positions = nullptr;
  if (index != nullptr) {
    index->ref_flag = 1;
    index->ref_c = in.c;
    index->ref_h = in.h;
    index->ref_w = in.w;
    positions = f32(index, LAYOUT_NHWC_INDEX, kOverwrite);
  }
  for_each_item(in, out, [&](size_t from, size_t to) {
    visit(MaxPoolRows<T>{data.src + from, data.dst + to, positions ? positions + to : nullptr,
                         static_cast<int32_t>(in.c), static_cast<int32_t>(out.c),
                         make_windows(in, out, param)});
  });
}

}  // namespace MRAX

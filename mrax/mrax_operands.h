// A kernel's inputs and output, fetched together. The inputs always come first: an output about to
// be overwritten is only relabelled, which would scramble an input that is the same tensor.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "mrax/mrax_access.h"
#include "mrax/mrax_params.h"
#include "mrax/mrax_tensor.h"
#include "mrax/mrax_windows.h"

namespace MRAX {

// T is float or uint8_t.
template <typename T>
T* fetch_data(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  if constexpr (std::is_same_v<T, float>) {
    return f32(t, layout, overwrite);
  } else {
    return u8(t, layout, overwrite);
  }
}

// `dst` is null when any tensor is missing or has no data.
template <typename T>
struct OperandData {
  const T* src = nullptr;
  T* dst = nullptr;
};

template <typename T>
struct ListOperandData {
  std::vector<const T*> src;
  T* dst = nullptr;
};

template <typename T>
OperandData<T> fetch_operands(_vtensor_* in, _vtensor_* out, uint32_t layout,
                              uint32_t overwrite = kOverwrite) {
  const T* src = fetch_data<T>(in, layout, kRead);
  return {src, src ? fetch_data<T>(out, layout, overwrite) : nullptr};
}

template <typename T>
ListOperandData<T> fetch_operands(const TensorList* in, _vtensor_* out, uint32_t layout,
                                  uint32_t overwrite = kOverwrite) {
  ListOperandData<T> operands;
  operands.src.reserve(in->size());
  for (_vtensor_* input : *in) {
    operands.src.push_back(fetch_data<T>(input, layout, kRead));
    if (operands.src.back() == nullptr) return {};
  }
  operands.dst = fetch_data<T>(out, layout, overwrite);
  return operands;
}

inline int32_t element_count(const tensor_shape* t) {
  return static_cast<int32_t>(tensor_count(t));
}

// The pixels of all batch items.
inline int32_t pixel_count(const tensor_shape* t) {
  return static_cast<int32_t>(t->n * tensor_plane_size(t));
}

// Calls visit(offset in the input, offset in the output) for each batch item that both have.
template <typename Visitor>
void for_each_item(const tensor_shape& in, const tensor_shape& out, Visitor visit) {
  for (uint32_t n = 0; n < in.n && n < out.n; ++n) {
    visit(offset_nchw_n(&in, n), offset_nchw_n(&out, n));
  }
}

// `param` is a pool_param or a conv_param.
template <typename Param>
Windows make_windows(const tensor_shape& in, const tensor_shape& out, const Param& param) {
  const auto axis = [](auto... values) { return WindowAxis{static_cast<int32_t>(values)...}; };
  return {axis(in.h, out.h, param.kernel_h, param.stride_h, param.pad_top),
          axis(in.w, out.w, param.kernel_w, param.stride_w, param.pad_left)};
}

}  // namespace MRAX

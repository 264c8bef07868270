// A workspace with its backends registered, and tensors to run layers on.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "mrax/libmrax.h"
#include "mrax/mrax_registry.h"

namespace support {

// The accessor for T: float, uint8_t or int32_t. Throws when it fails.
template <typename T>
T* data_of(MRAX::_vtensor_* t, uint32_t layout, uint32_t overwrite = MRAX::kRead) {
  T* data = nullptr;
  if constexpr (std::is_same_v<T, float>) {
    data = MRAX::f32(t, layout, overwrite);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    data = MRAX::u8(t, layout, overwrite);
  } else {
    data = MRAX::i32(t, layout, overwrite);
  }
  if (data == nullptr) throw std::runtime_error("the tensor has no data");
  return data;
}

// A copy of the tensor's elements; the tensor is converted to that type and layout.
template <typename T>
std::vector<T> values_of(MRAX::_vtensor_* t, uint32_t layout = MRAX::LAYOUT_NHWC) {
  const T* data = data_of<T>(t, layout);
  return {data, data + MRAX::tensor_count(t)};
}

inline MRAX::quant_param quant_of(float scale, uint32_t zero_point) {
  const auto zero = static_cast<float>(zero_point);
  return {-zero * scale, (255.0F - zero) * scale, scale, zero_point};
}

// Lowers the engine log's threshold for its lifetime.
struct LogThreshold {
  explicit LogThreshold(int32_t level) { MRAX::mrax_set_log(level, nullptr); }
  ~LogThreshold() { MRAX::mrax_set_log(MRAX::kLogError, nullptr); }
};

class TestWorkspace : public MRAX::_workspace_ {
 public:
  // Without backends: enough for tensors and for kernels that run no tasks.
  TestWorkspace() : _workspace_(MRAX::backend_set{}) { nthread = 1; }

  TestWorkspace(const MRAX::backend_set& available, const std::string& filter, int32_t threads = 1)
      : _workspace_(available) {
    const auto nothing = [](_workspace_*) { return 0; };
    const auto no_graph = [](_workspace_*, void*) { return 0; };
    if (MRAX::impl_init(this, nothing, no_graph, nothing, filter, threads, nullptr, 0) < 0) {
      throw std::runtime_error("impl_init failed");
    }
  }

  // Frees every tensor that the workspace made.
  void clear() {
    tensors_.clear();
    buffers_.clear();
  }

  // A tensor without data, for a layer to write in the terms of `pending`.
  MRAX::_vtensor_* output(const MRAX::tensor_shape& shape, const MRAX::quant_param& pending = {}) {
    MRAX::_vtensor_* t =
        &tensors_.emplace_back(MRAX::vtensor_ctor_dims(this, shape.n, shape.c, shape.h, shape.w));
    t->next_quant = pending;
    return t;
  }

  // A tensor that holds `values` in a borrowed buffer of exactly their size, so that a sanitizer
  // sees any access past its end.
  template <typename T>
  MRAX::_vtensor_* tensor(const MRAX::tensor_shape& shape, const std::vector<T>& values,
                          uint32_t layout = MRAX::LAYOUT_NHWC,
                          const MRAX::quant_param& quant = {}) {
    if (values.size() != MRAX::tensor_count(&shape)) throw std::invalid_argument("wrong size");
    std::vector<char>& buffer = buffers_.emplace_back(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(buffer.data(), values.data(), buffer.size());
    MRAX::_vtensor_* t = &tensors_.emplace_back(over(reinterpret_cast<const T*>(buffer.data())));
    t->shape() = shape;
    t->layout = layout;
    t->quant = quant;
    t->next_quant = quant;
    return t;
  }

 private:
  MRAX::_vtensor_ over(const float* data) { return MRAX::vtensor_ctor_f32(this, data, nullptr); }
  MRAX::_vtensor_ over(const uint8_t* data) { return MRAX::vtensor_ctor_u8(this, data, nullptr); }
  MRAX::_vtensor_ over(const int32_t* data) { return MRAX::vtensor_ctor_i32(this, data, nullptr); }

  std::deque<std::vector<char>> buffers_;
  std::deque<MRAX::_vtensor_> tensors_;
};

}  // namespace support

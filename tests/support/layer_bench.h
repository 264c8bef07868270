// Runs single layers on one backend and reads their tensors as real numbers, so that one naive
// reference serves the float and the uint8 kernels.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "tests/support/engine_fixture.h"

namespace support {

struct Index {
  int n, c, y, x;
};

// A tensor's real values.
struct Values {
  MRAX::tensor_shape shape;
  std::vector<double> data;  // in NCHW order

  static Values generate(const MRAX::tensor_shape& shape, const std::function<double(Index)>& at);
  bool contains(Index i) const;
  double operator()(Index i) const;
  double operator[](size_t i) const { return data.at(i); }
};

// A tensor of the bench with the values that it started with.
struct Input : Values {
  MRAX::_vtensor_* tensor;
};

enum class Storage : uint8_t {
  kForeign,  // inputs in the layout that the backend does not use, and a result without data
  kExact,    // both as the backend wants them, in buffers whose ends a sanitizer guards
};

// The bench's own choices, which a fuzzer replaces: the shape of the layers that take any shape,
// the record of each input in turn, and the seed of the codes and parameters.
struct Draw {
  MRAX::tensor_shape shape{2, 21, 3, 5};
  std::function<MRAX::quant_param()> input_record;  // null: a record of the bench's own per input
  uint32_t seed = 1;
};

class LayerBench {
 public:
  LayerBench(const MRAX::backend_set& backends, int32_t backend, int32_t threads = 1,
             Storage storage = Storage::kForeign, Draw draw = {});

  MRAX::_workspace_* ws() { return &ws_; }
  int32_t backend() const { return backend_; }
  bool quantized() const { return backend_ == MRAX::kBackendQoptNhwc; }
  const MRAX::tensor_shape& shape() const { return draw_.shape; }
  // Frees the tensors made so far and starts the draw anew, on the same workspace, which is slow
  // to make.
  void redraw(Draw draw);

  // Random values in about [-4, 4]; on the uint8 backend each input has another record.
  Input input(const MRAX::tensor_shape& shape);
  Input floats(const Values& values, uint32_t layout = MRAX::LAYOUT_NCHW);
  Input random_floats(const MRAX::tensor_shape& shape, double low = -1, double high = 1);
  Input per_channel(uint32_t channels, double low = -1, double high = 1);
  // `codes` are in NHWC order.
  MRAX::_vtensor_* codes(const MRAX::tensor_shape& shape, const std::vector<uint8_t>& codes,
                         const MRAX::quant_param& record);
  std::vector<uint8_t> random_codes(size_t count);
  // Without data; `record` is pending.
  MRAX::_vtensor_* output(const MRAX::tensor_shape& shape, const MRAX::quant_param& record = {}) {
    return ws_.output(shape, record);
  }
  // The same, but stored as the bench's Storage says.
  MRAX::_vtensor_* result(const MRAX::tensor_shape& shape, const MRAX::quant_param& record = {});

 private:
  uint32_t storage_layout() const;

  TestWorkspace ws_;
  int32_t backend_;
  Storage storage_;
  Draw draw_;
  uint32_t inputs_ = 0;
  std::mt19937 random_;
};

inline std::vector<float> floats_of(MRAX::_vtensor_* tensor, uint32_t layout = MRAX::LAYOUT_NCHW) {
  return values_of<float>(tensor, layout);
}
inline std::vector<uint8_t> codes_of(MRAX::_vtensor_* tensor) { return values_of<uint8_t>(tensor); }

// How near a uint8 tensor's codes must be to the real values: most layers give the nearest code,
// halves upward and saturated at the ends of the record, but the convolutions round twice and the
// resize weighs in steps of 1/256.
enum class Codes : uint8_t { kNearest, kWithinOne };

testing::AssertionResult holds(MRAX::_vtensor_* tensor, const Values& expected,
                               double float_tolerance = 1e-5, Codes codes = Codes::kNearest);

}  // namespace support

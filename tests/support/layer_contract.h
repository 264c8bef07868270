// What every backend owes for each op that it serves, convolution aside. A test program links
// `layer_contract` and instantiates the suite for its backends:
//
//   INSTANTIATE_TEST_SUITE_P(Nchw, LayerContract, ValuesIn(layer_cases_of(set, kBackendCopt)));
#pragma once

#include <string>

#include "tests/support/layer_bench.h"

namespace support {

// A layer with its tensors made, ready to run.
struct Layer {
  std::function<int32_t(MRAX::_vtensor_* out)> run;
  Values expected;
  MRAX::quant_param record = quant_of(0.035f, 100);  // narrow enough to saturate at times
  MRAX::_vtensor_* in_place = nullptr;               // the input that may be the output too
  double tolerance = 1e-5;
  Codes codes = Codes::kNearest;
  // False where the kernel keeps its input's codes, or rounds too coarsely for a finer record: then
  // `record` is the one output record that the layer is checked with.
  bool any_record = true;
};

enum BackendBits : uint8_t { kNchw = 1, kNhwc = 2, kUint8 = 4, kFloat = kNchw | kNhwc, kAll = 7 };

struct LayerCase {
  std::string name;
  int served_by;
  std::function<Layer(LayerBench&)> make;
};

std::vector<LayerCase> all_layer_cases();

struct BackendCase {
  MRAX::backend_set backends;
  int32_t backend;
  LayerCase layer;

  friend void PrintTo(const BackendCase& c, std::ostream* out) { *out << c.layer.name; }
};

class LayerContract : public testing::TestWithParam<BackendCase> {};

std::vector<BackendCase> layer_cases_of(const MRAX::backend_set& backends, int32_t backend);

}  // namespace support

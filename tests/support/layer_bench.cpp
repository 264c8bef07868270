/*
 * Makes a layer's input tensors, as floats or as uint8 codes according to the backend, together
 * with the real values they stand for, and compares the layer's output with a reference computed
 * from those values. Values stay in NCHW order whatever the tensor's layout. One random generator
 * feeds the codes and the parameters, so the order of the calls decides what each tensor holds,
 * and redraw() restarts it.
 */
#include "tests/support/layer_bench.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace support {

using namespace MRAX;

// The loops run from n down to x, which gives the NCHW order that operator() relies on; a random
// `at` is therefore drawn in that order too.
Values Values::generate(const tensor_shape& shape, const std::function<double(Index)>& at) {
  Values values{shape};
  for (int n = 0; n < int(shape.n); ++n) {
    for (int c = 0; c < int(shape.c); ++c) {
      for (int y = 0; y < int(shape.h); ++y) {
        for (int x = 0; x < int(shape.w); ++x) values.data.push_back(at({n, c, y, x}));
      }
    }
  }
  return values;
}

bool Values::contains(Index i) const {
  // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
  return uint32_t(i.n) < shape.n && uint32_t(i.c) < shape.c && uint32_t(i.y) < shape.h &&
         uint32_t(i.x) < shape.w;
}

double Values::operator()(Index i) const {
  // at() checks the flat offset and not each coordinate, so callers whose index may lie outside
  // ask contains() first.
  return data.at(offset_nchw_nchw(&shape, i.n, i.c, i.y, i.x));
}

// The generator is seeded from draw_, because the parameter has been moved from; this needs draw_
// to be declared before random_.
LayerBench::LayerBench(const backend_set& backends, int32_t backend, int32_t threads,
                       Storage storage, Draw draw)
    : ws_(backends,
          backend == kBackendQoptNhwc ? "QOPT"
          : backend == kBackendCopt   ? "copt"
                                      : "COPT",
          threads),
      backend_(backend),
      storage_(storage),
      draw_(std::move(draw)),
      random_(draw_.seed) {}

// Tensors handed out before are gone afterwards. Resetting the input number and the seed makes an
// equal draw give equal tensors.
void LayerBench::redraw(Draw draw) {
  ws_.clear();
  draw_ = std::move(draw);
  inputs_ = 0;
  random_.seed(draw_.seed);
}

uint32_t LayerBench::storage_layout() const {
  // True for copt with kExact and for the others with kForeign: copt wants NCHW and the others
  // NHWC, and kForeign swaps the two.
  return (backend_ == kBackendCopt) == (storage_ == Storage::kExact) ? LAYOUT_NCHW : LAYOUT_NHWC;
}

Input LayerBench::input(const tensor_shape& shape) {
  const uint32_t layout = storage_layout();
  // The first input gets scale 0.031 and zero point 120, the second 0.033 and 121, so a kernel
  // that mixes up its inputs' records gives wrong values.
  const quant_param record = draw_.input_record
                                 ? draw_.input_record()
                                 : quant_of(0.031f + 0.002f * float(inputs_), 120 + inputs_);
  ++inputs_;
  const std::vector<uint8_t> codes = random_codes(tensor_count(&shape));
  std::vector<float> reals;
  for (const uint8_t code : codes) reals.push_back(record.scale * float(code - int(record.zep)));
  // A code's value is exact in double precision, where the float a kernel is given is rounded.
  const Values values = Values::generate(shape, [&](Index i) {
    // `codes` and `reals` are in storage order, while generate() asks by coordinate.
    const size_t at = layout == LAYOUT_NCHW ? offset_nchw_nchw(&shape, i.n, i.c, i.y, i.x)
                                            : offset_nhwc_nhwc(&shape, i.n, i.y, i.x, i.c);
    return quantized() ? double{record.scale} * (codes[at] - int(record.zep)) : double{reals[at]};
  });
  return {values, quantized() ? ws_.tensor(shape, codes, layout, record)
                              : ws_.tensor(shape, reals, layout)};
}

Input LayerBench::floats(const Values& values, uint32_t layout) {
  return {values, ws_.tensor(values.shape,
                             std::vector<float>(values.data.begin(), values.data.end()), layout)};
}

Input LayerBench::random_floats(const tensor_shape& shape, double low, double high) {
  std::uniform_real_distribution<double> uniform(low, high);
  // Rounded to float before it is kept, so that the reference computes with the very number the
  // kernel reads.
  return floats(
      Values::generate(shape, [&](Index) { return static_cast<float>(uniform(random_)); }));
}

Input LayerBench::per_channel(uint32_t channels, double low, double high) {
  // With all other extents 1, element c of the values is the parameter of channel c.
  return random_floats({1, 1, 1, channels}, low, high);
}

_vtensor_* LayerBench::codes(const tensor_shape& shape, const std::vector<uint8_t>& codes,
                             const quant_param& record) {
  return ws_.tensor(shape, codes, LAYOUT_NHWC, record);
}

std::vector<uint8_t> LayerBench::random_codes(size_t count) {
  std::vector<uint8_t> codes(count);
  // Without std::ref the algorithm would advance a copy, and each call would return the same
  // codes.
  std::generate(codes.begin(), codes.end(), std::ref(random_));
  return codes;
}

namespace {

// The code nearest to `value` in `record`, halves upward, saturated.
int32_t nearest_code(double value, const quant_param& record) {
  // With scale 0.5 and zero point 10, 1.3 gives floor(2.6 + 10.5) = 13, and 200 gives 410, cut to
  // 255. Clamping before the cast also lets a reference be infinite.
  return static_cast<int32_t>(
      std::clamp(std::floor(value / record.scale + record.zep + 0.5), 0.0, 255.0));
}

testing::AssertionResult holds_codes(_vtensor_* tensor, const Values& expected, Codes codes) {
  const quant_param record = tensor->quant;
  if (record.scale <= 0) return testing::AssertionFailure() << "no record was committed";
  const int32_t slack = codes == Codes::kWithinOne ? 1 : 0;
  const std::vector<uint8_t> actual = values_of<uint8_t>(tensor, LAYOUT_NCHW);
  for (size_t i = 0; i < expected.data.size(); ++i) {
    const int32_t wanted = nearest_code(expected[i], record);
    if (std::abs(actual.at(i) - wanted) > slack) {
      return testing::AssertionFailure() << "element " << i << " is code " << int{actual[i]}
                                         << ", not " << wanted << " (" << expected[i] << ")";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace

_vtensor_* LayerBench::result(const tensor_shape& shape, const quant_param& record) {
  if (storage_ == Storage::kForeign) return output(shape, record);
  const size_t count = tensor_count(&shape);
  // Filled with random codes or NaN, so that an element the layer fails to write shows up in
  // holds().
  _vtensor_* tensor = quantized() ? ws_.tensor(shape, random_codes(count))
                                  : ws_.tensor(shape, std::vector(count, NAN), storage_layout());
  tensor->next_quant = record;
  return tensor;
}

testing::AssertionResult holds(_vtensor_* tensor, const Values& expected, double float_tolerance,
                               Codes codes) {
  if (tensor->shape() != expected.shape) return testing::AssertionFailure() << "another shape";
  if (tensor->dtype == 0) return testing::AssertionFailure() << "no data";
  if (tensor->dtype == ON_DATA_CPU_U8) return holds_codes(tensor, expected, codes);
  const std::vector<float> actual = floats_of(tensor);
  for (size_t i = 0; i < expected.data.size(); ++i) {
    // Relative above 1 and absolute below: at 1e-5 an expected 200 may be off by 0.002, an
    // expected 0.01 by 0.00001.
    const double tolerance = float_tolerance * std::max(1.0, std::abs(expected[i]));
    // Negated so that a NaN, for which each comparison is false, counts as a mismatch.
    if (!(std::abs(actual.at(i) - expected[i]) <= tolerance)) {
      return testing::AssertionFailure()
             << "element " << i << " is " << actual[i] << ", not " << expected[i];
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace support

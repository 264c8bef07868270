// Runs one layer of the layer suite through the engine's dispatch, on the uint8 or a float backend,
// with a shape, codes, parameters and quantisation records of the input's choosing, and holds its
// output to the suite's plain reference as the suite does: a float within its tolerance, a uint8
// code within what `support::holds` allows. A layer that refuses valid tensors fails too.
//
// The input is read from its front, field by field, and missing bytes read as 0:
//
//   u8 layer: index into the suite's cases, modulo their count
//   u8 backend: 0 uint8 NHWC, 1 float NCHW, 2 float NHWC (modulo 3); a layer that the backend
//      does not serve ends the input
//   u8 run: bits 0-1 both set three threads (which cost some ten times as much as one), bit 2
//      tensors stored as the backend wants them, bit 3 the output in place of its input where the
//      layer allows
//   u8 n, c, h, w: the shape of the layers that take any, 1 + each modulo 3, 40, 9 and 9
//   u32 seed of the codes and of the layer's parameters
//   u8, u16 the output record: zero point, and the ratio of its scale to the first input's
//   then for each input that the layer makes, in turn: u8, u16 its zero point and scale
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/impl_copt/float_bench.h"
#include "tests/impl_qopt/qopt_workspace.h"
#include "tests/support/layer_contract.h"

namespace {

using namespace MRAX;

constexpr std::array kBackends = {kBackendQoptNhwc, kBackendCopt, kBackendCoptNhwc};
constexpr double kScaleSteps = 65535;

// 10 to a power from `low` to `high`, in 65536 steps.
double power_of_ten(uint16_t step, double low, double high) {
  return std::pow(10.0, low + (high - low) * step / kScaleSteps);
}

// Input scales from 1/1000 to 1 on the uint8 backend. A float input has no record: its scale only
// sets the range of its values, which stays near the suite's so that float rounding stays within
// the suite's tolerance.
quant_param input_record(fuzz::Reader& in, bool quantized) {
  const auto zero_point = in.next<uint8_t>();
  const double scale = power_of_ten(in.next<uint16_t>(), -3, quantized ? 0 : -1.5);
  return support::quant_of(static_cast<float>(scale), zero_point);
}

const std::vector<support::LayerCase>& cases() {
  static const std::vector<support::LayerCase> all = support::all_layer_cases();
  return all;
}

int bit_of(int32_t backend) {
  return backend == kBackendCopt       ? support::kNchw
         : backend == kBackendCoptNhwc ? support::kNhwc
                                       : support::kUint8;
}

// A workspace reads the CPU's description when it is made, which would take most of an input's
// time, so each kind of bench serves every input. Only the last bench of three threads is kept, as
// the workers of each spin a while after every layer. An input frees what it made, so that the
// fuzzer's leak check stays quiet; a fault found on a bench that served others is replayed on a
// fresh one.
support::LayerBench& bench_for(int32_t backend, int32_t threads, support::Storage storage) {
  using Kind = std::tuple<int32_t, int32_t, support::Storage>;
  static std::map<Kind, std::unique_ptr<support::LayerBench>> kept;
  static Kind threaded{};
  const Kind kind{backend, threads, storage};
  if (threads > 1 && kind != threaded) {
    kept.erase(threaded);
    threaded = kind;
  }
  std::unique_ptr<support::LayerBench>& bench = kept[kind];
  if (!bench) {
    bench = std::make_unique<support::LayerBench>(
        backend == kBackendQoptNhwc ? kQoptBackend : MRAX::kFloatBackends, backend, threads,
        storage);
  }
  return *bench;
}

// Frees the input's tensors when the input is done.
struct Cleared {
  support::LayerBench& bench;
  ~Cleared() { bench.redraw({}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const support::LayerCase& layer_case = cases()[in.next<uint8_t>() % cases().size()];
  const int32_t backend = kBackends[in.next<uint8_t>() % kBackends.size()];
  if ((layer_case.served_by & bit_of(backend)) == 0) return 0;
  const auto run = in.next<uint8_t>();
  const auto n = in.next<uint8_t>(), c = in.next<uint8_t>(), h = in.next<uint8_t>(),
             w = in.next<uint8_t>();
  const auto seed = in.next<uint32_t>();
  const auto output_zero_point = in.next<uint8_t>();
  const auto output_ratio = in.next<uint16_t>();

  const bool quantized = backend == kBackendQoptNhwc;
  std::vector<float> input_scales;
  uint32_t first_zero_point = 0;
  support::Draw draw{
      .shape = {1U + n % 3U, 1U + c % 40U, 1U + h % 9U, 1U + w % 9U},
      .input_record =
          [&] {
            const quant_param record = input_record(in, quantized);
            if (input_scales.empty()) first_zero_point = record.zep;
            input_scales.push_back(record.scale);
            return record;
          },
      .seed = seed,
  };
  const int32_t threads = (run & 3) == 3 ? 3 : 1;
  const support::Storage storage =
      (run & 4) != 0 ? support::Storage::kExact : support::Storage::kForeign;
  support::LayerBench& bench = bench_for(backend, threads, storage);
  bench.redraw(draw);
  const Cleared cleared{bench};

  support::Layer layer = layer_case.make(bench);
  if (layer.any_record) {
    // Scale ratios from 1/1000 to 1000 against the first input.
    const double base = input_scales.empty() ? 0.03 : input_scales.front();
    double scale = base * power_of_ten(output_ratio, -3, 3);
    // The uint8 ReLU takes records of one zero point to be equal.
    const bool relu = layer_case.name.starts_with("relu");
    if (quantized && relu && !input_scales.empty() && output_zero_point == first_zero_point) {
      scale = base;
    }
    layer.record = support::quant_of(static_cast<float>(scale), output_zero_point);
  }
  _vtensor_* out = bench.result(layer.expected.shape, layer.record);
  if ((run & 8) != 0 && layer.in_place != nullptr) {
    out = layer.in_place;
    out->next_quant = layer.record;
  }

  const int32_t status = layer.run(out);
  const testing::AssertionResult right =
      status == 0 ? support::holds(out, layer.expected, layer.tolerance, layer.codes)
                  : testing::AssertionFailure() << "status " << status;
  if (!right) {
    std::fprintf(stderr, "%s on backend %d, shape %ux%ux%ux%u, output record %g %u: %s\n",
                 layer_case.name.c_str(), backend, layer.expected.shape.n, layer.expected.shape.c,
                 layer.expected.shape.h, layer.expected.shape.w, layer.record.scale,
                 layer.record.zep, right.message());
    std::abort();
  }
  return 0;
}

/*
 * Checks the layer cases of a backend against expected values: on one and three threads, in place,
 * as a dry run and with failing allocations. layer_cases_of picks the cases that a backend serves.
 * Each test builds a Trial, runs its layer into the output tensor and compares the result by the
 * layer's own tolerance.
 */
#include "tests/support/layer_contract.h"

#include <new>

#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace support {

using namespace MRAX;

std::vector<BackendCase> layer_cases_of(const backend_set& backends, int32_t backend) {
  // A backend other than the two named here selects the kUint8 cases.
  const int bit = backend == kBackendCopt ? kNchw : backend == kBackendCoptNhwc ? kNhwc : kUint8;
  std::vector<BackendCase> cases;
  for (LayerCase& layer : all_layer_cases()) {
    if (layer.served_by & bit) cases.push_back({backends, backend, std::move(layer)});
  }
  return cases;
}

namespace {

// The order of the members matters: the layer is made on the bench, and the output takes its shape
// and record from the layer.
struct Trial {
  LayerBench bench;
  Layer layer;
  _vtensor_* out;

  explicit Trial(const BackendCase& c, int32_t threads = 1, Storage storage = Storage::kForeign)
      : bench(c.backends, c.backend, threads, storage),
        layer(c.layer.make(bench)),
        out(bench.result(layer.expected.shape, layer.record)) {}

  testing::AssertionResult is_right() const {
    return holds(out, layer.expected, layer.tolerance, layer.codes);
  }
};

TEST_P(LayerContract, MatchesTheReferenceOnOneAndThreeThreadsAndInPlace) {
  for (const int32_t threads : {1, 3}) {
    Trial trial(GetParam(), threads, threads == 1 ? Storage::kForeign : Storage::kExact);
    ASSERT_EQ(trial.layer.run(trial.out), 0);
    EXPECT_TRUE(trial.is_right()) << threads << " threads";
  }
  Trial trial(GetParam());
  if (trial.layer.in_place == nullptr) return;
  trial.out = trial.layer.in_place;
  // The input tensor now serves as the output, so it must carry the output's record.
  trial.out->next_quant = trial.layer.record;
  ASSERT_EQ(trial.layer.run(trial.out), 0);
  EXPECT_TRUE(trial.is_right()) << "in place";
}

TEST_P(LayerContract, CountsADryRunAndComputesNothing) {
  Trial trial(GetParam());
  const std::string& name = GetParam().layer.name;
  trial.bench.ws()->dry_run = true;
  ASSERT_EQ(trial.layer.run(trial.out), 0);
  // An lrn layer must give its full result even in a dry run, and count no kernel call.
  if (name.starts_with("lrn")) {
    EXPECT_EQ(trial.bench.ws()->kernel_calls, 0U);
    EXPECT_TRUE(trial.is_right());
    return;
  }
  EXPECT_EQ(trial.bench.ws()->kernel_calls, 1U);
  const bool prepares = name.starts_with("batchnorm") && GetParam().backend == kBackendCoptNhwc;
  EXPECT_EQ(trial.out->dtype != 0, prepares);
}

TEST_P(LayerContract, ReportsEachFailedAllocationAndLeaksNothing) {
  const auto survives_fault = [](int64_t index) {
    const LogCapture quiet;
    Trial trial(GetParam());
    int32_t result = -1;
    bool happened = false;
    {
      const InjectedFault fault(Resource::kAllocation, index);
      try {
        result = trial.layer.run(trial.out);
      } catch (const std::bad_alloc&) {
        // The engine's entry points turn this into a status.
      }
      happened = fault.happened();
    }
    // A run that threw leaves -1, which passes as a reported failure; a run that claims success
    // must have the right output.
    if (result >= 0) {
      EXPECT_TRUE(trial.is_right()) << "allocation " << index;
    }
    return happened;
  };
  survives_fault(0);  // settles what the process allocates only once
  const int64_t before = live_allocations();
  // The condition does the work: it moves the fault on by one allocation until a run ends without
  // meeting it.
  for (int64_t index = 0; survives_fault(index); ++index) {
  }
  EXPECT_EQ(live_allocations(), before);
}

}  // namespace
}  // namespace support

// Times every workload on this machine with Google Benchmark.

#include <benchmark/benchmark.h>

#include "bench/workloads.h"

namespace {

void time_workload(benchmark::State& state, const bench::Workload& workload) {
  const bench::Run run = workload.set_up();
  // This untimed run keeps the one-off work of a first run out of the figures and rejects a
  // workload that sets up but cannot run.
  if (!run || !run()) return state.SkipWithError("the workload could not be set up");
  // After SkipWithError, KeepRunning returns false, so a failed run also ends the loop.
  while (state.KeepRunning())
    if (!run()) state.SkipWithError("a run failed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  for (const bench::Workload& workload : bench::workloads()) {
    // Process CPU time counts the work of all threads, while wall time decides how many iterations
    // are made.
    benchmark::RegisterBenchmark(workload.name, time_workload, workload)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

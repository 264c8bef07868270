// The workloads by which the library's speed is judged. `workload` runs one a given number of
// times, for counting instructions; `benchmarks` times them all.
#pragma once

#include <functional>
#include <span>

namespace bench {

// Does one run's work; false if that failed.
using Run = std::function<bool()>;

struct Workload {
  const char* name;
  // Loads what the runs need, which the result then owns. Empty if that failed.
  Run (*set_up)();
};

std::span<const Workload> workloads();

}  // namespace bench

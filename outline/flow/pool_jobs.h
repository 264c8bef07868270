// The face layer's one way onto its worker threads.
#pragma once

#include <cstddef>
#include <span>

#include "qel_outline.h"
#include "src/qel_task_pool.h"

namespace outline {

struct PoolJob {
  qelTaskPool* pool;
  qelTaskFunc function;
  void* argument;
  FoStatus* status;  // Where `function` leaves its result.
};

inline constexpr size_t kMaxPoolJobs = 6;

// Submits up to kMaxPoolJobs jobs in order, then waits for each in the same order. A job that its
// pool refuses, or that throws, gets FO_STATUS_FAILED.
void run_pool_jobs(std::span<PoolJob> jobs);

}  // namespace outline

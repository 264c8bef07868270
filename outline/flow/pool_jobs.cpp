/*
 * Submits a batch of jobs and blocks until the accepted ones end, reporting through each job's
 * status.
 */
#include "outline/flow/pool_jobs.h"

#include <array>

namespace outline {
namespace {

// Exceptions stop here and become a status, so none unwinds into the pool's own code.
void* run_job(void* argument) {
  const PoolJob& job = *static_cast<PoolJob*>(argument);
  try {
    job.function(job.argument);
  } catch (...) {
    *job.status = FO_STATUS_FAILED;
  }
  return nullptr;
}

}  // namespace

void run_pool_jobs(std::span<PoolJob> jobs) {
  std::array<qelPoolResult, kMaxPoolJobs> ids{};
  for (size_t i = 0; i < jobs.size(); ++i)
    ids[i] = qelTaskPoolSubmit(jobs[i].pool, run_job, &jobs[i]);
  // Waits even after a refusal, because accepted jobs still use the caller's memory.
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (ids[i] >= 0) {
      qelTaskPoolWait(jobs[i].pool, ids[i]);
    } else {
      *jobs[i].status = FO_STATUS_FAILED;
    }
  }
}

}  // namespace outline

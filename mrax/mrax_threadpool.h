// The engine's thread pools. Workers start the first time a task list needs them, so a workspace
// with one engine thread never has any. Both sides spin before they sleep: back-to-back layers
// hand over their tasks without a system call.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mrax/mrax_cpuinfo.h"
#include "mrax/mrax_task.h"

namespace MRAX {

struct _workspace_;
struct backend_registry;
class Worker;

// The CPUs on which a pool's workers run: one byte per CPU, non-zero where allowed.
struct CoreBinding {
  std::array<uint8_t, kMaxMaskCpus> mask{};
  int32_t mask_len = 1;
  bool bind = false;
};

// Counts the workers that have not finished starting, or running their task.
class PendingCount {
 public:
  void Reset(int64_t count);
  void DecrementCount();
  void Wait() const;

 private:
  std::atomic<int64_t> count_{0};
};

// Used by one thread at a time.
class ThreadPool {
 public:
  ThreadPool();
  ~ThreadPool();

  // Binds the workers that start from now on. `mask` has at most kMaxMaskCpus bytes.
  void SetBindingCoresByMask(std::span<const uint8_t> mask);

  // Runs the last task on the calling thread and each other one on a worker, or on the calling
  // thread too if its worker cannot be started. Returns when all are done and deleted; if any
  // threw, the first one's exception is rethrown then.
  void Execute(TaskList tasks);

  // Starts workers until there are `count`, or no more can be had, and waits until they are ready.
  void threadpool_grow(size_t count);

  // Stops and joins every worker.
  void threadpool_destroy();

  [[nodiscard]] size_t worker_count() const { return workers_.size(); }
  [[nodiscard]] const CoreBinding& binding() const { return binding_; }

 private:
  std::vector<std::unique_ptr<Worker>> workers_;
  PendingCount pending_count_;
  CoreBinding binding_;
};

// A pool without workers, bound to the registry's core mask if that is set.
std::unique_ptr<ThreadPool> threadpool_create(const backend_registry& registry);

// What the two float backends share.
struct threadpool_holder {
  std::unique_ptr<ThreadPool> pool;
  void* scratch = nullptr;        // reached through threadpool_scratch_buffer
  uint32_t scratch_count = 0;     // floats that the scratch buffer must hold; kernels raise it
  uint32_t scratch_capacity = 0;  // floats that it was allocated for
};

// Gives the workspace's registry a holder and its pool, unless it has one.
void threadpool_holder_create(_workspace_* ws);
void threadpool_holder_destroy(_workspace_* ws);

// The holder's scratch buffer: `scratch_count` floats and 16 bytes of slack for aligning them.
// It is kept between calls and replaced when the count has grown. Null on failure.
void* threadpool_scratch_buffer(_workspace_* ws);

// Runs the tasks on the holder's pool. Without one they are deleted and the status is
// kErrInvalidPointer.
void execute_tasks(_workspace_* ws, TaskList tasks);

}  // namespace MRAX

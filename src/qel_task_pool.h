// Named worker threads that take tasks in submission order. Submitting allocates nothing.
//
// Any thread may submit, but only one waits at a time. It waits once for every id that it was
// given, keeps at most QEL_POOL_QUEUE_LEN ids outstanding (further ones are lost, and a wait for
// one never returns), and does so before the pool is destroyed.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "src/qel_memory.h"

inline constexpr int32_t QEL_POOL_QUEUE_LEN = 32;
inline constexpr int32_t QEL_POOL_MAX_THREADS = 16;

// A task id or 0 on success, else one of the codes below.
using qelPoolResult = int32_t;
inline constexpr qelPoolResult QEL_POOL_INVALID = -1;
inline constexpr qelPoolResult QEL_POOL_STOPPING = -3;
inline constexpr qelPoolResult QEL_POOL_FULL = -4;

// Must not throw. The result is ignored: a task answers in the record that `arg` names.
using qelTaskFunc = void* (*)(void* arg);

struct qelTaskPool;

// Null on failure. There are `threads` workers, but no more than the configured CPUs; 0 asks for
// one per online CPU. `name` must outlive the pool. `mask`, which may be null, is as for
// qelBindToMask, and a refused binding is ignored.
qelTaskPool* qelTaskPoolCreate(qelMemContext* ctx, int32_t threads, uint32_t reserved,
                               const char* name, const uint8_t* mask, uint32_t mask_length);
// Bound to the big cores when `bind` is 1, else unbound.
qelTaskPool* qelTaskPoolCreateOnBigCores(qelMemContext* ctx, int32_t threads, uint32_t bind = 1,
                                         uint32_t reserved = 0, const char* name = nullptr);

qelPoolResult qelTaskPoolSubmit(qelTaskPool* pool, qelTaskFunc fn, void* arg);
qelPoolResult qelTaskPoolWait(qelTaskPool* pool, int32_t id);
// Lets running tasks finish; those still pending never run.
qelPoolResult qelTaskPoolDestroy(qelTaskPool* pool);

// The system's results, with default attributes.
int32_t qelMutexInit(pthread_mutex_t* mutex);
int32_t qelMutexDestroy(pthread_mutex_t* mutex);

namespace qel {

struct TaskPoolDestroy {
  void operator()(qelTaskPool* pool) const { qelTaskPoolDestroy(pool); }
};

using TaskPool = std::unique_ptr<qelTaskPool, TaskPoolDestroy>;

}  // namespace qel

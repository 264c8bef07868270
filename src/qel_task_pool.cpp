/*
 * Runs submitted tasks on a fixed set of threads. A submission puts a task with a fresh id into
 * the pending ring; a worker takes it out, runs it and puts the id into the finished ring, where a
 * wait blocks until it can remove that id. Each ring has its own mutex and condition variable. A
 * failed creation and a normal destruction share one teardown, which joins the workers before the
 * pool's memory goes.
 */
#include "src/qel_task_pool.h"

#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "src/qel_affinity.h"
#include "src/qel_machine.h"
#include "src/qel_soc.h"

namespace {

constexpr uint32_t kMaskBytes = 128;
constexpr const char* kDefaultThreadName = "qelBaseDefault";

using CpuMask = std::array<uint8_t, kMaskBytes>;

template <typename T>
class Ring {
 public:
  int32_t size() const { return count_; }
  bool full() const { return count_ == QEL_POOL_QUEUE_LEN; }

  // The caller checks full() first, since a push into a full ring would overwrite its oldest item.
  // With the head at 30 and 3 items, the next goes to slot (30 + 3) % 32 = 1.
  void push(const T& item) { items_[(head_ + count_++) % QEL_POOL_QUEUE_LEN] = item; }

  T pop() {
    --count_;
    return items_[std::exchange(head_, (head_ + 1) % QEL_POOL_QUEUE_LEN)];
  }

  // Rotates the ring until `item` is at its head, and takes it out. False when it is not there.
  bool remove(const T& item) {
    // Each miss goes back to the tail, so a full turn without a match restores the order. Removing
    // 6 from 5, 6, 7 leaves 7, 5.
    for (int32_t left = count_; left > 0; --left) {
      const T head = pop();
      if (head == item) return true;
      push(head);
    }
    return false;
  }

 private:
  std::array<T, QEL_POOL_QUEUE_LEN> items_{};
  int32_t head_ = 0;
  int32_t count_ = 0;
};

struct Task {
  qelTaskFunc fn;
  void* arg;
  int32_t id;
};

// Every worker of every pool passes through it before it runs a task.
constinit std::mutex gate;

}  // namespace

// No thread holds both locks at once.
struct qelTaskPool {
  std::unique_ptr<qelMemContext, decltype(&qelMemContextDestroy)> own_context;
  const char* name;
  CpuMask mask{};
  int32_t mask_length = 0;

  std::array<pthread_t, QEL_POOL_MAX_THREADS> workers{};
  // Counts only threads that did start, so teardown joins no others.
  int32_t worker_count = 0;

  std::mutex queue_lock;
  std::condition_variable work;
  Ring<Task> pending;
  int32_t next_id = 0;
  bool stopping = false;

  std::mutex done_lock;
  std::condition_variable done;
  Ring<int32_t> finished;
};

namespace {

// Nothing once the pool is stopping.
std::optional<Task> take_task(qelTaskPool& pool) {
  std::unique_lock lock(pool.queue_lock);
  pool.work.wait(lock, [&] { return pool.stopping || pool.pending.size() > 0; });
  if (pool.stopping) return std::nullopt;
  return pool.pending.pop();
}

void finish_task(qelTaskPool& pool, int32_t id) {
  {
    const std::lock_guard lock(pool.done_lock);
    if (pool.finished.full()) {
      std::puts("Task lost");
    } else {
      pool.finished.push(id);
    }
  }
  pool.done.notify_one();
}

void* qelTaskPoolWorker(void* argument) {
  qelTaskPool& pool = *static_cast<qelTaskPool*>(argument);
  // Linux keeps 15 characters of a thread name: prctl cuts a longer one short, whereas
  // pthread_setname_np rejects it.
  prctl(PR_SET_NAME, pool.name);
  pthread_setname_np(pthread_self(), pool.name);
  if (pool.mask_length > 0) qelBindToMask(pool.mask.data(), pool.mask_length);

  while (true) {
    const std::optional<Task> next = take_task(pool);
    if (!next) break;
    const Task task = *next;
    // Released before the call, so tasks on different workers can still overlap.
    gate.lock();
    gate.unlock();
    task.fn(task.arg);
    finish_task(pool, task.id);
  }
  return nullptr;
}

int32_t worker_count_for(int32_t threads) {
  // Asking for 20 with 8 configured CPUs gives 8, a negative number gives 1, and 0 with 24 CPUs
  // online gives 16.
  const int32_t wanted =
      threads == 0 ? qel::machine().online_cpus() : std::min(threads, qelGetCpuCount());
  return std::clamp(wanted, 1, QEL_POOL_MAX_THREADS);
}

}  // namespace

qelTaskPool* qelTaskPoolCreate(qelMemContext* ctx, int32_t threads, uint32_t /*reserved*/,
                               const char* name, const uint8_t* mask, uint32_t mask_length) {
  decltype(qelTaskPool::own_context) own_context(ctx ? nullptr : qelMemContextCreate(),
                                                 qelMemContextDestroy);
  void* block = qelMemContextAlloc(ctx ? ctx : own_context.get(), sizeof(qelTaskPool));
  if (!block) return nullptr;
  qel::TaskPool pool(new (block) qelTaskPool{.own_context = std::move(own_context),
                                             .name = name ? name : kDefaultThreadName});
  // Filled in before the first thread starts, because workers read it without a lock.
  if (mask && mask_length < kMaskBytes) {
    std::copy_n(mask, mask_length, pool->mask.begin());
    pool->mask_length = static_cast<int32_t>(mask_length);
  }
  for (const int32_t count = worker_count_for(threads); pool->worker_count < count;
       ++pool->worker_count) {
    pthread_t* worker = &pool->workers[pool->worker_count];
    // Returning here runs the deleter of `pool`, which stops and joins the workers already
    // started.
    if (pthread_create(worker, nullptr, qelTaskPoolWorker, pool.get()) != 0) return nullptr;
  }
  return pool.release();
}

qelTaskPool* qelTaskPoolCreateOnBigCores(qelMemContext* ctx, int32_t threads, uint32_t bind,
                                         uint32_t reserved, const char* name) {
  uint32_t first = 0;
  uint32_t last = 0;
  const bool known = qelGetBigCluster(&first, &last) != 0;
  const uint32_t length = std::min(last + 1, kMaskBytes);
  CpuMask mask{};
  // For cores 4 to 7 the length is 8 and entries 4 to 7 become 1. qelTaskPoolCreate copies the
  // mask, so a local will do.
  if (known) std::fill(mask.begin() + first, mask.begin() + length, 1);
  return qelTaskPoolCreate(ctx, threads, reserved, name, bind == 1 ? mask.data() : nullptr, length);
}

qelPoolResult qelTaskPoolSubmit(qelTaskPool* pool, qelTaskFunc fn, void* arg) {
  if (!pool) return QEL_POOL_INVALID;
  std::unique_lock lock(pool->queue_lock);
  if (pool->pending.full()) return QEL_POOL_FULL;
  const int32_t id = pool->next_id;
  // Ids run from 0 to INT32_MAX - 1 and then restart at 0, clear of the negative error codes.
  pool->next_id = (id + 1) % INT32_MAX;
  pool->pending.push({fn, arg, id});
  lock.unlock();
  pool->work.notify_all();
  return id;
}

qelPoolResult qelTaskPoolWait(qelTaskPool* pool, int32_t id) {
  if (!pool || id < 0) return QEL_POOL_INVALID;
  std::unique_lock lock(pool->done_lock);
  // The predicate itself takes the id out. It also runs before any sleep, so a task that has
  // already finished is collected at once.
  pool->done.wait(lock, [&] { return pool->finished.remove(id); });
  return 0;
}

qelPoolResult qelTaskPoolDestroy(qelTaskPool* pool) {
  if (!pool) return QEL_POOL_INVALID;
  {
    const std::lock_guard lock(pool->queue_lock);
    // Set under the lock, so that a worker between its test and its sleep cannot miss the wake-up.
    if (std::exchange(pool->stopping, true)) return QEL_POOL_STOPPING;
  }
  pool->work.notify_all();
  for (int32_t i = 0; i < pool->worker_count; ++i) pthread_join(pool->workers[i], nullptr);
  // The pool was built by placement new, so its destructor is called by hand before the block is
  // freed.
  pool->~qelTaskPool();
  qelFree(pool);
  return 0;
}

int32_t qelMutexInit(pthread_mutex_t* mutex) { return pthread_mutex_init(mutex, nullptr); }

int32_t qelMutexDestroy(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }

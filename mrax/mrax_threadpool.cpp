/*
 * Runs lists of tasks on lasting worker threads, with the calling thread doing a share. Execute
 * grows the pool, sets the shared count, hands one task to each worker, runs the rest itself and
 * waits for the count to reach zero before it passes on a failure. Idle workers spin, then sleep.
 * The pool and a scratch buffer live in the registry's holder, which must be created before
 * execute_tasks. One pool serves one Execute at a time, since the count is shared.
 */
#include "mrax/mrax_threadpool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "mrax/mrax_error.h"
#include "mrax/mrax_registry.h"
#include "mrax/mrax_workspace.h"

namespace MRAX {
namespace {

constexpr const char* kSource = "mrax_threadpool.h";
// The nop count written into the assembly of spin_until must stay equal to this.
constexpr int32_t kNopsPerRound = 64;
// A waiting worker sleeps after this many rounds, a waiting caller once it has spun 32000001 nops.
constexpr int32_t kWorkerSpinRounds = 500000;
constexpr int32_t kCallerSpinRounds = (32000001 + kNopsPerRound - 1) / kNopsPerRound;

// The default arguments are evaluated at the call, so the log names the caller's function and
// line. It only logs; the caller carries on.
void complain(const char* text, const char* function = __builtin_FUNCTION(),
              int32_t line = __builtin_LINE()) {
  MRAX_LOG_AT(LogSite::here(line, function, kSource), kLogError, "%s", text);
}

// Busy-waits for some tens of milliseconds at most; true when `done()` came true.
template <typename Done>
bool spin_until(int32_t rounds, Done done) {
  for (int32_t round = 0; round < rounds; ++round) {
    if (done()) return true;
    asm volatile(".rept 64\n nop\n .endr");
  }
  return false;
}

std::exception_ptr run_catching(Task* task) {
  // An exception that left a worker's thread routine would end the process, so it is kept as a
  // value. A null task counts as success.
  try {
    if (task != nullptr) task->run();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

// One thread and the task it is given. Its states go Created -> Ready <-> HasWork, and from the
// last two to ExitAsSoonAsPossible, which is final.
class Worker {
 public:
  enum State : int32_t { Created, Ready, HasWork, ExitAsSoonAsPossible };

  Worker(PendingCount* pending, const CoreBinding& binding)
      : pending_(pending), binding_(binding) {}

  ~Worker() {
    if (!started_) return;
    ChangeState(ExitAsSoonAsPossible, nullptr);
    pthread_join(thread_, nullptr);
  }

  bool Start() {
    const auto routine = [](void* self) -> void* {
      static_cast<Worker*>(self)->Loop();
      return nullptr;
    };
    started_ = pthread_create(&thread_, nullptr, routine, this) == 0;
    return started_;
  }

  // Becoming Ready runs the task that was handed over, on the calling thread.
  void ChangeState(State new_state, Task* task) {
    {
      const std::lock_guard lock(mutex_);
      const State old_state = state_.load(std::memory_order_relaxed);
      if (old_state == new_state) complain("old_state == new_state");
      // Broken rules are logged and the change still goes ahead, except out of the final state.
      if (const char* rule = BrokenRule(old_state, new_state)) complain(rule);
      if (old_state == ExitAsSoonAsPossible) return;
      if (new_state == HasWork) {
        if (task_ != nullptr) complain("task_ is nullptr");
        task_ = task;
      } else if (new_state == Ready) {
        // The task runs with mutex_ held, so a change asked for meanwhile, such as the
        // destructor's, waits until it ends.
        failure_ = run_catching(std::exchange(task_, nullptr));
      }
      state_.store(new_state, std::memory_order_release);
      cond_.notify_one();
    }
    // Counted after the task has run and its failure is stored, so that a caller whose Wait
    // returns can use the results and TakeFailure.
    if (new_state == Ready) pending_->DecrementCount();
  }

  // What its last task threw. Only for a pool that has waited for the worker.
  std::exception_ptr TakeFailure() { return std::exchange(failure_, nullptr); }

 private:
  static const char* BrokenRule(State from, State to) {
    if (from == Created) return to == Ready ? nullptr : "new_state == Ready";
    if (from == ExitAsSoonAsPossible || to == ExitAsSoonAsPossible) return nullptr;
    if (from == Ready) return to == HasWork ? nullptr : "new_state == HasWork";
    return to == Ready ? nullptr : "new_state == ExitAsSoonAsPossible";
  }

  void Loop() {
    if (binding_.bind) thread_binding_cores_by_mask(binding_.mask.data(), binding_.mask_len);
    do {
      // The first pass has no task and only reports that the thread is up; a later one runs the
      // task that ended the wait.
      ChangeState(Ready, nullptr);
    } while (WaitWhileReady() == HasWork);
  }

  State WaitWhileReady() {
    const auto changed = [this] { return state_.load(std::memory_order_acquire) != Ready; };
    if (!spin_until(kWorkerSpinRounds, changed)) {
      std::unique_lock lock(mutex_);
      // The condition is tested again under mutex_, so a change made after the spin gave up is not
      // missed.
      cond_.wait(lock, changed);
    }
    return state_.load(std::memory_order_acquire);
  }

  pthread_t thread_{};
  bool started_ = false;
  std::mutex mutex_;  // held for every change of state_ and task_
  std::condition_variable cond_;
  std::atomic<State> state_{Created};
  Task* task_ = nullptr;
  std::exception_ptr failure_;
  PendingCount* pending_;
  CoreBinding binding_;
};

void PendingCount::Reset(int64_t count) {
  if (count_.load(std::memory_order_relaxed) != 0) complain("old_count_value !=0");
  count_.store(count, std::memory_order_release);
}

void PendingCount::DecrementCount() {
  if (count_.fetch_sub(1) <= 0) complain("old_count_value <=0");
}

void PendingCount::Wait() const {
  const auto done = [this] { return count_.load(std::memory_order_acquire) == 0; };
  while (!spin_until(kCallerSpinRounds, done)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool() { threadpool_destroy(); }

void ThreadPool::SetBindingCoresByMask(std::span<const uint8_t> mask) {
  // Workers copy the binding when they are made, so the mask must be set before the pool grows,
  // and it must fit binding_.mask.
  std::ranges::copy(mask, binding_.mask.begin());
  binding_.mask_len = static_cast<int32_t>(mask.size());
  binding_.bind = true;
  MRAX_LOG_AT(LogSite::here(538, __func__, kSource), kLogInfo,
              "SetBindingCoresByMask success bindcores = %d", 1);
}

void ThreadPool::Execute(TaskList tasks) {
  if (tasks.empty()) return complain("task size < 1");
  if (tasks.size() == 1) return tasks.front()->run();

  // The caller works too: four tasks need three workers. If only two could be started, they take
  // tasks 0 and 1 and the caller runs 3, then 2.
  threadpool_grow(tasks.size() - 1);
  if (workers_.size() < tasks.size() - 1) complain("worker is enough");
  const size_t handed_over = std::min(workers_.size(), tasks.size() - 1);
  // Must precede the first hand-over, or a quick worker would count down from zero.
  pending_count_.Reset(static_cast<int64_t>(handed_over));
  for (size_t i = 0; i < handed_over; ++i)
    workers_[i]->ChangeState(Worker::HasWork, tasks[i].get());

  // Backwards, so that the failure of the earliest task is the one that is kept.
  std::exception_ptr first_failure;
  const auto note = [&first_failure](std::exception_ptr failure) {
    if (failure) first_failure = std::move(failure);
  };
  for (size_t i = tasks.size(); i-- > handed_over;) note(run_catching(tasks[i].get()));
  // Needed even when one of the caller's own tasks failed, since workers may still be using
  // theirs.
  pending_count_.Wait();
  for (size_t i = handed_over; i-- > 0;) note(workers_[i]->TakeFailure());

  tasks.clear();
  if (first_failure) std::rethrow_exception(first_failure);
}

void ThreadPool::threadpool_grow(size_t count) {
  if (workers_.size() >= count) return;
  workers_.reserve(count);
  pending_count_.Reset(static_cast<int64_t>(count - workers_.size()));
  for (size_t i = workers_.size(); i < count; ++i) {
    std::unique_ptr<Worker> worker(new (std::nothrow) Worker(&pending_count_, binding_));
    if (worker && worker->Start()) {
      workers_.push_back(std::move(worker));
    } else {
      // Stands in for the thread that did not start; without it the wait below would never end.
      pending_count_.DecrementCount();
    }
  }
  pending_count_.Wait();
}

// Destroying a worker tells its thread to exit and joins it, so this returns once the threads have
// ended.
void ThreadPool::threadpool_destroy() { workers_.clear(); }

std::unique_ptr<ThreadPool> threadpool_create(const backend_registry& registry) {
  auto pool = std::make_unique<ThreadPool>();
  if (registry.bindcores != 0) {
    pool->SetBindingCoresByMask(std::span(registry.core_mask).first(registry.imask_len));
  }
  return pool;
}

namespace {

threadpool_holder* holder_of(_workspace_* ws) {
  return ws->registry ? ws->registry->holder.get() : nullptr;
}

}  // namespace

void threadpool_holder_create(_workspace_* ws) {
  if (!ws->registry || ws->registry->holder) return;
  auto holder = std::make_unique<threadpool_holder>();
  holder->pool = threadpool_create(*ws->registry);
  ws->registry->holder = std::move(holder);
}

void threadpool_holder_destroy(_workspace_* ws) {
  const threadpool_holder* holder = holder_of(ws);
  if (holder == nullptr) return;
  mem_free(ws->registry.get(), holder->scratch);
  ws->registry->holder.reset();
}

void* threadpool_scratch_buffer(_workspace_* ws) {
  constexpr int64_t kAlignmentSlack = 16;
  threadpool_holder* holder = holder_of(ws);
  if (holder == nullptr) return nullptr;
  // A buffer that is large enough is reused. Growing frees the old one first, so earlier pointers
  // and contents are lost.
  if (holder->scratch == nullptr || holder->scratch_count > holder->scratch_capacity) {
    // A count of 1000 gives 4016 bytes. The sum is 64-bit so that a request too large for int32_t
    // is noticed and passed on as -1 instead of wrapping.
    const int64_t bytes = int64_t{holder->scratch_count} * 4 + kAlignmentSlack;
    mem_free(ws->registry.get(), holder->scratch);
    holder->scratch =
        mem_alloc(ws->registry.get(), bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : -1);
    holder->scratch_capacity = holder->scratch_count;
  }
  return holder->scratch;
}

void execute_tasks(_workspace_* ws, TaskList tasks) {
  const threadpool_holder* holder = holder_of(ws);
  if (holder == nullptr || !holder->pool) {
    // None of the tasks has run; the caller learns of it from ws->status.
    ws->status = report_error(kErrInvalidPointer);
    return;
  }
  holder->pool->Execute(std::move(tasks));
}

}  // namespace MRAX

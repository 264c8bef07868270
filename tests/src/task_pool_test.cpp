#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <array>
#include <future>
#include <optional>
#include <thread>

#include "src/qel_task_pool.h"
#include "tests/src/fake_machine.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace {

using support::FakeMachine;
using support::InjectedFault;
using support::Resource;
using Cpus = FakeMachine::Cpus;

template <typename Function>
qelPoolResult submit(qelTaskPool* pool, Function& function) {
  const qelTaskFunc call = [](void* argument) -> void* {
    (*static_cast<Function*>(argument))();
    return nullptr;
  };
  return qelTaskPoolSubmit(pool, call, &function);
}

void* increment(void* counter) {
  ++*static_cast<int*>(counter);
  return nullptr;
}

TEST(TaskPool, RunsEveryTaskOnceWhateverTheOrderOfWaiting) {
  const qel::TaskPool pool(qelTaskPoolCreateOnBigCores(nullptr, 5, 0));
  std::array<int, QEL_POOL_QUEUE_LEN> runs{};
  for (int round = 0; round < 50; ++round) {
    const int first_id = round * QEL_POOL_QUEUE_LEN;
    for (int i = 0; i < QEL_POOL_QUEUE_LEN; ++i) {
      ASSERT_EQ(qelTaskPoolSubmit(pool.get(), increment, &runs[i]), first_id + i);
    }
    for (int i = QEL_POOL_QUEUE_LEN - 1; i >= 0; --i) {
      ASSERT_EQ(qelTaskPoolWait(pool.get(), first_id + i), 0);
      ASSERT_EQ(runs[i], round + 1);
    }
  }
}

TEST(TaskPool, AFullQueueRefusesAndDestroyDropsWhatIsPending) {
  qelTaskPool* pool = qelTaskPoolCreateOnBigCores(nullptr, 1, 0);
  std::promise<void> started, released;
  auto block_the_worker = [&] {
    started.set_value();
    released.get_future().wait();
  };
  submit(pool, block_the_worker);
  started.get_future().wait();
  int runs = 0;
  for (int i = 0; i < QEL_POOL_QUEUE_LEN; ++i) qelTaskPoolSubmit(pool, increment, &runs);
  EXPECT_EQ(qelTaskPoolSubmit(pool, increment, &runs), QEL_POOL_FULL);
  EXPECT_EQ(qelTaskPoolWait(pool, QEL_POOL_FULL), QEL_POOL_INVALID);

  // Of two destroys, the second returns at once; only then may the worker go on.
  const auto destroy = [&] {
    if (qelTaskPoolDestroy(pool) == QEL_POOL_STOPPING) released.set_value();
  };
  std::thread other(destroy);
  destroy();
  other.join();
  EXPECT_EQ(runs, 0);
}

TEST(TaskPool, WorkersAreCountedAndBoundAsAsked) {
  const struct {
    int cpu_count, threads;
    const char* cpu_type;
    uint32_t bind;
    int workers;
    std::optional<Cpus> binding;
  } cases[] = {
      {4, 5, "980", 1, 4, Cpus{0, 1, 2, 3}},
      {8, 2, "980", 1, 2, Cpus{6, 7}},
      {8, 2, "999", 1, 2, Cpus{}},
      {8, 5, "980", 0, 5, {}},
      {70, 0, "980", 1, 16, {}},
      {-1, 0, "980", 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeMachine machine(c.cpu_count, "processor: 0", c.cpu_type);
    const InjectedFault starts(Resource::kThreadStart, InjectedFault::kNever);
    EXPECT_EQ(qelTaskPoolDestroy(qelTaskPoolCreateOnBigCores(nullptr, c.threads, c.bind)), 0);
    EXPECT_EQ(starts.requests(), c.workers);
    EXPECT_EQ(machine.take_bindings(),
              std::vector(c.binding ? c.workers : 0, c.binding.value_or(Cpus{})));
  }
}

TEST(TaskPool, WorkersAreNamedAndRunThoughTheirCpusDoNotExist) {
  uint8_t mask[64] = {};
  mask[63] = 1;
  for (const char* name : std::array<const char*, 2>{"hbz_algo_pre", nullptr}) {
    const qel::TaskPool pool(qelTaskPoolCreate(nullptr, 1, 0, name, mask, sizeof mask));
    char seen[16] = {};
    auto read_name = [&] { prctl(PR_GET_NAME, seen); };
    qelTaskPoolWait(pool.get(), submit(pool.get(), read_name));
    EXPECT_STREQ(seen, name ? name : "qelBaseDefault");
  }
}

TEST(TaskPool, AFailedCreationLeavesNothing) {
  const FakeMachine machine(8);
  const struct {
    Resource resource;
    int index;
    bool created;
  } cases[] = {{Resource::kAllocation, 0, true},  // only the pool's own context
               {Resource::kAllocation, 1, false},
               {Resource::kThreadStart, 0, false},
               {Resource::kThreadStart, 3, false}};
  for (const auto& c : cases) {
    const int64_t blocks = support::live_allocations();
    {
      const support::LogCapture log;
      const InjectedFault fault(c.resource, c.index);
      qelTaskPool* pool = qelTaskPoolCreate(nullptr, 5, 0, nullptr, nullptr, 0);
      EXPECT_EQ(qelTaskPoolDestroy(pool), c.created ? 0 : QEL_POOL_INVALID);
    }
    EXPECT_EQ(support::live_allocations(), blocks);
  }
}

TEST(TaskPool, AllocatesThroughTheCallersContextAndKeepsIt) {
  const int64_t blocks = support::live_allocations();
  qelMemContext* context = qelMemContextCreate();
  int runs = 0;
  qelTaskPool* pool = qelTaskPoolCreate(context, 2, 0, nullptr, nullptr, 0);
  EXPECT_EQ(qelTaskPoolWait(pool, qelTaskPoolSubmit(pool, increment, &runs)), 0);
  EXPECT_EQ(qelTaskPoolDestroy(pool), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(support::live_allocations(), blocks + 1);
  qelMemContextDestroy(context);
  EXPECT_EQ(support::live_allocations(), blocks);

  pthread_mutex_t mutex;
  ASSERT_EQ(qelMutexInit(&mutex), 0);
  EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);
  pthread_mutex_unlock(&mutex);
  EXPECT_EQ(qelMutexDestroy(&mutex), 0);
}

}  // namespace

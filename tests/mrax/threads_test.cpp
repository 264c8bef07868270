// The thread pools, and the few things of the engine that threads share.
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "mrax/mrax_mem_pool.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

using namespace std::chrono_literals;

// The thread on which each of `count` tasks ran.
std::vector<std::thread::id> threads_of(ThreadPool& pool, int32_t count) {
  // Sized in advance, so the tasks write to separate elements and need no lock.
  std::vector<std::thread::id> threads(count);
  // As many tasks as units, so range.index names both.
  pool.Execute(split_range(
      count, count, [&](TaskRange range) { threads[range.index] = std::this_thread::get_id(); }));
  return threads;
}

TEST(ThreadPool, RunsTheLastTaskOnTheCallerAndReusesItsWorkers) {
  const std::thread::id caller = std::this_thread::get_id();
  const LogCapture log;
  ThreadPool pool;
  // A single task needs no worker, so none is started.
  EXPECT_THAT(threads_of(pool, 1), ElementsAre(caller));
  EXPECT_EQ(pool.worker_count(), 0);

  const auto three = threads_of(pool, 3);
  EXPECT_EQ(std::set(three.begin(), three.end()).size(), 3);
  EXPECT_EQ(three[2], caller);
  std::this_thread::sleep_for(300ms);  // the workers stop spinning and sleep
  // Task 0 goes to the same worker as before, which shows that a sleeping worker is woken and not
  // replaced. The second one stays idle but still counts below.
  EXPECT_THAT(threads_of(pool, 2), ElementsAre(three[0], caller));
  EXPECT_EQ(pool.worker_count(), 2);
  pool.threadpool_destroy();
  EXPECT_THAT(log.lines(), IsEmpty());

  pool.Execute({});
  EXPECT_TRUE(log.contains("task size < 1[mrax_threadpool.h|Execute|"));
}

TEST(ThreadPool, RangesCoverEveryUnitOnce) {
  ThreadPool pool;
  // Four tasks share the units evenly by whole division and the last takes the rest: 10 units give
  // 2, 2, 2 and 4, while 3 units give nothing to the first three tasks.
  for (const auto& [total, owners] :
       {std::pair{3, std::vector{3, 3, 3}}, {10, {0, 0, 1, 1, 2, 2, 3, 3, 3, 3}}}) {
    std::vector<int> sums(total);
    for (int round = 0; round < 10; ++round) {
      pool.Execute(split_range(4, total, [&](TaskRange range) {
        // The ranges do not overlap, so plain ints suffice. After ten rounds a unit holds ten
        // times the index of the task that owns it.
        for (int32_t i = range.begin; i < range.end; ++i) sums[i] += range.index;
      }));
    }
    for (int i = 0; i < total; ++i) EXPECT_EQ(sums[i], 10 * owners[i]);
  }
}

TEST(ThreadPool, FinishesAndDeletesEveryTaskBeforeRethrowingTheFirstFailure) {
  ThreadPool pool;
  // The tasks hold copies of this pointer, so its use count later tells whether they have been
  // destroyed.
  const auto finished = std::make_shared<std::atomic<int>>(0);
  TaskList tasks = split_range(4, 4, [finished](TaskRange range) {
    // Tasks 1 and 3 fail at once while 0 and 2 are still sleeping, so returning early would leave
    // the counter below 2.
    if (range.index % 2 == 1) throw std::runtime_error(std::to_string(range.index));
    std::this_thread::sleep_for(20ms);
    ++*finished;
  });
  // First means first in task order: tasks 1 and 3 run on different threads and may throw in
  // either order.
  EXPECT_THAT([&] { pool.Execute(std::move(tasks)); },
              testing::ThrowsMessage<std::runtime_error>("1"));
  EXPECT_EQ(*finished, 2);
  EXPECT_EQ(finished.use_count(), 1);
  // The failure must not leave the pool unusable.
  EXPECT_NO_THROW(threads_of(pool, 4));
}

TEST(ThreadPool, RunsTasksWithoutAWorkerOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  const LogCapture log;
  ThreadPool pool;
  const InjectedFault fault(Resource::kThreadStart, 0);
  // One of the two workers needed cannot be started. Its task is not lost but runs on the caller,
  // next to the last task, which belongs there anyway.
  EXPECT_THAT(threads_of(pool, 3), ElementsAre(testing::Ne(caller), caller, caller));
  EXPECT_TRUE(log.contains("worker is enough"));
}

TEST(ThreadPool, BindsItsWorkersToTheWorkspacesMask) {
  const int32_t cpu = allowed_cpus().front();
  if (cpu >= 64) GTEST_SKIP() << "no mask can name this CPU";
  TestWorkspace ws;
  Bytes mask(65);
  mask[cpu] = 1;
  // The mask has one byte per CPU and 64 at most. A longer one returns 0 as well but binds
  // nothing, as the next line shows.
  EXPECT_EQ(mrax_binding_cores_by_mask(&ws, mask.data(), 65), 0);
  EXPECT_FALSE(threadpool_create(*ws.registry)->binding().bind);
  EXPECT_EQ(mrax_binding_cores_by_mask(&ws, mask.data(), 64), 0);

  // The pool takes its binding from the registry when it is created, so the mask has to be set
  // first.
  threadpool_holder_create(&ws);
  std::vector<int32_t> cpus[2];
  execute_tasks(&ws,
                split_range(2, 2, [&](TaskRange range) { cpus[range.index] = allowed_cpus(); }));
  // Task 0 ran on the bound worker. Task 1 ran on the caller, whose own CPU set must stay as it
  // was.
  EXPECT_THAT(cpus, ElementsAre(ElementsAre(cpu), allowed_cpus()));
}

TEST(Holder, KeepsItsScratchUntilTheCountGrows) {
  TestWorkspace ws;
  const LogCapture log;
  EXPECT_EQ(threadpool_scratch_buffer(&ws), nullptr);
  // Without a holder the task is dropped, not run on the caller, and the status tells.
  execute_tasks(&ws, split_range(1, 1, [](TaskRange) { ADD_FAILURE() << "there is no pool"; }));
  EXPECT_EQ(ws.status, kErrInvalidPointer);

  threadpool_holder_create(&ws);
  ws.registry->holder->scratch_count = 4;
  const void* first = threadpool_scratch_buffer(&ws);
  // Creating the holder again keeps the existing one together with its scratch memory.
  threadpool_holder_create(&ws);
  EXPECT_EQ(threadpool_scratch_buffer(&ws), first);
  ws.registry->holder->scratch_count = 100;
  // Writes 416 bytes, which a count of 100 must provide; destroying the holder would report an
  // overrun as "trampled".
  std::fill_n(static_cast<char*>(threadpool_scratch_buffer(&ws)), 416, 1);
  threadpool_holder_destroy(&ws);
  EXPECT_FALSE(log.contains("trampled"));
}

TEST(SharedState, TasksMayAllocateFromOnePool) {
  TestWorkspace ws;
  ws.registry->mem_pool = std::make_unique<mrax_memp>(nullptr, 4096);
  ThreadPool().Execute(split_range(3, 3000, [&ws](TaskRange range) {
    for (int32_t i = range.begin; i < range.end; ++i) {
      // Blocks of 1 to 100 ints, at most 400 bytes, so three at a time fit into the pool.
      const Scratch<int32_t> block(&ws, 1 + i % 100);
      std::fill_n(block.data(), 1 + i % 100, i);
      // If two tasks were given overlapping memory, the value could be that of another unit.
      ASSERT_EQ(block[0], i);
    }
  }));
  // 4000 is all that a pool of 4096 can give after its overhead of 96, so one leftover block would
  // make this fail.
  EXPECT_TRUE(Scratch<char>(&ws, 4000)) << "everything was merged again";
}

TEST(SharedState, WorkspacesAddToOneCostTable) {
  // The table belongs to the process, not to a workspace, so only the growth is compared.
  const float before = ops_type_cost(2);
  ThreadPool().Execute(split_range(3, 30, [](TaskRange range) {
    TestWorkspace ws;
    ws.registry->kernels.set<OpType::kRelu>(0,
                                            [](const char*, _workspace_*, _vtensor_*, _vtensor_*) {
                                              // Sleeping gives each call a known minimum cost of
                                              // 1000 microseconds.
                                              std::this_thread::sleep_for(1ms);
                                              return 0;
                                            });
    for (int32_t i = 0; i < range.size(); ++i) ops_relu("relu", &ws, nullptr, nullptr);
  }));
  // Thirty calls in all. 999 instead of 1000 leaves room for rounding, while additions lost
  // between threads would pull the sum down.
  EXPECT_GE(ops_type_cost(2) - before, 30 * 999);
}

}  // namespace
}  // namespace MRAX

/*
 * Checks which ops the uint8 backend registers, what a repeated setup keeps or renews, and what
 * happens to work once the thread pool is gone. The tests read the workspace's registry, which
 * holds the kernels, the pool, the thresholds and the gemmlowp contexts.
 */
#include <gemmlowp/public/gemmlowp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "impl_qopt/qopt_kernel.h"
#include "tests/impl_qopt/qopt_workspace.h"
#include "tests/support/log_capture.h"

namespace MRAX {
namespace {

using testing::ElementsAre;

// The op is a template argument of kernels.of, so a fold over the index sequence visits the ops.
// The result keeps the order of OpType, on which the expected list depends.
template <size_t... kOps>
std::vector<OpType> unserved_ops(KernelTable& kernels, std::index_sequence<kOps...>) {
  std::vector<OpType> ops;
  const auto note = [&](OpType op, bool served) {
    if (!served) ops.push_back(op);
  };
  (note(OpType{kOps}, kernels.of<OpType{kOps}>().contains(kBackendQoptNhwc)), ...);
  return ops;
}

std::vector<int> gemm_threads(const _workspace_& ws) {
  std::vector<int> threads;
  for (const auto& [group, context] : ws.registry->qopt_gemm_contexts)
    threads.push_back(context->max_num_threads());
  return threads;
}

TEST(QoptInit, ServesAllButSixOps) {
  using enum OpType;
  const QoptWorkspace ws;
  EXPECT_THAT(unserved_ops(ws.registry->kernels, std::make_index_sequence<kOpTypeCount>()),
              ElementsAre(kDeconv, kElu, kReorg, kShufflechannel, kSwish, kLrn));
}

TEST(QoptInit, CreatesThePoolAndContextsOnceUntilTeardown) {
  QoptWorkspace ws(5);
  const ThreadPool* pool = ws.registry->qopt_pool.get();
  // Both changes are traces for the second init: rebuilt contexts would show one thread, and
  // thresholds not renewed would stay at 1.
  ws.nthread = 1;
  ws.registry->qopt_xzp_thresdhold.fill(1);
  impl_qopt_nhwc_init(&ws);
  EXPECT_EQ(ws.registry->qopt_pool.get(), pool);
  EXPECT_THAT(gemm_threads(ws), ElementsAre(5, 2, 2, 2));
  EXPECT_THAT(ws.registry->qopt_xzp_thresdhold, testing::Each(testing::Ge(8)));

  impl_qopt_nhwc_uninit(&ws);
  EXPECT_EQ(ws.registry->qopt_pool, nullptr);
  impl_qopt_nhwc_init(&ws);
  EXPECT_NE(ws.registry->qopt_pool, nullptr);
  // Only after teardown do the contexts take the new nthread.
  EXPECT_THAT(gemm_threads(ws), ElementsAre(1, 1, 1, 1));
}

TEST(QoptInit, WorkWithoutAPoolIsDroppedAndReported) {
  QoptWorkspace ws;
  impl_qopt_nhwc_uninit(&ws);
  const support::LogCapture log;
  qopt_work_process(&ws, split_range(2, 2, [](TaskRange) { ADD_FAILURE(); }));
  // Read as a signed 32-bit number, this is the -268414957 in the log.
  EXPECT_EQ(static_cast<uint32_t>(ws.status), 0xF0005013);
  EXPECT_TRUE(log.contains("qopt_work_process errorcode -268414957"));
}

}  // namespace
}  // namespace MRAX

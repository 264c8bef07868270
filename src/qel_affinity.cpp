/*
 * Turns a CPU number, range, mask or cluster into a CpuSet and hands it to the current machine's
 * set_affinity. The cluster functions ask qelGetBigCluster for the range at each call and drop the
 * result of the binding.
 */
#include "src/qel_affinity.h"

#include <algorithm>

#include "src/qel_machine.h"
#include "src/qel_soc.h"

namespace {

constexpr uint32_t kMaxMaskLength = 64;

struct CpuRange {
  int32_t first, last;
};

CpuRange big_range() {
  uint32_t first = 0;
  uint32_t last = 0;
  qelGetBigCluster(&first, &last);
  return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

}  // namespace

int32_t qelBindToCpu(int32_t cpu) { return qelBindToRange(cpu, cpu); }

int32_t qelBindToRange(int32_t first, int32_t last) {
  qel::CpuSet cpus;
  // CpuSet::add does not check its argument, so the range is cut to 0 to 1023 here; a range wholly
  // outside gives an empty set.
  for (int32_t cpu = std::max(first, 0); cpu <= last && cpu < qel::CpuSet::kCapacity; ++cpu) {
    cpus.add(cpu);
  }
  return qel::machine().set_affinity(cpus);
}

qelStatus qelBindToMask(const uint8_t* mask, int32_t length) {
  // The cast makes a negative length huge, so it is refused too, even with a null mask.
  if (static_cast<uint32_t>(length) > kMaxMaskLength) return QEL_INVALID_ARGUMENT;
  if (!mask) return QEL_OK;
  qel::CpuSet cpus;
  for (int32_t cpu = 0; cpu < length; ++cpu) {
    if (mask[cpu]) cpus.add(cpu);
  }
  qel::machine().set_affinity(cpus);
  return QEL_OK;
}

int32_t qelBindToBigCore(int32_t k) {
  const CpuRange big = big_range();
  qelBindToCpu(big.first + std::clamp(k, 0, big.last - big.first));
  return 0;
}

int32_t qelBindToBigCluster() {
  const CpuRange big = big_range();
  qelBindToRange(big.first, big.last);
  return 0;
}

int32_t qelBindToLittleCores() {
  const CpuRange big = big_range();
  const int32_t last_cpu = qelGetCpuCount() - 1;
  // CPUs below the big range win over those above it: big 4 to 7 gives 0 to 3, and big 0 to 3 of
  // eight gives 4 to 7. If the range covers every CPU, the binding is left alone.
  if (big.first > 0) {
    qelBindToRange(0, big.first - 1);
  } else if (big.last < last_cpu) {
    qelBindToRange(big.last + 1, last_cpu);
  }
  return 0;
}

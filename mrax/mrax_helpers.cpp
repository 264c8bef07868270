/*
 * Publishes a scope timer's result, into a shared total or as a log line, and splits a real factor
 * into a Q31 multiplier and a right shift.
 */
#include "mrax/mrax_helpers.h"

#include <cmath>

#include "mrax/mrax_log.h"
#include "platform/saturate.h"

namespace MRAX {

void timeProfier::accumulate() const {
  const float elapsed = elapsed_microseconds();
  float total = accumulator_->load(std::memory_order_relaxed);
  // A failed exchange reloads total, so the retry adds to the current value and no thread's time
  // is lost.
  while (!accumulator_->compare_exchange_weak(total, total + elapsed, std::memory_order_relaxed)) {
  }
}

void timeProfier::log() const {
  MRAX_LOG_AT(LogSite::here(97, "~timeProfier"), kLogDebug, "%s cost: %f s", name_,
              elapsed_microseconds() / 1e6);
}

void gemm_quantize_multiplier_smaller_than_one(int32_t* multiplier, int32_t* shift, float real) {
  if (!(real > 0)) MRAX_LOG(kLogError, "real_multiplier = %f, <= 0", real);
  if (!(real < 1)) MRAX_LOG(kLogError, "real_multiplier = %f, >= 1", real);
  *shift = 0;
  // 0.1 doubles to 0.8 in 3 steps. Without real > 0, zero would loop forever.
  for (; real > 0 && real < 0.5F; real += real) ++*shift;

  constexpr long long kOne = 1LL << 31;
  long long q = platform::trunc_to<int64_t>(std::round(double{real} * kOne));
  if (q > kOne) MRAX_LOG(kLogError, "q = %lld, > %lld", q, kOne);
  // Only real = 1 gets here; 2^31 would not fit int32_t.
  if (q == kOne) {
    q /= 2;
    --*shift;
  }
  if (*shift < 0) MRAX_LOG(kLogError, "s = %d, < 0", *shift);
  if (q >= kOne) MRAX_LOG(kLogError, "q = %lld, > max %lld", q, kOne - 1);
  *multiplier = static_cast<int32_t>(q);
}

}  // namespace MRAX

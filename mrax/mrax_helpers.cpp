#include "mrax/mrax_helpers.h"

#include <sys/time.h>

#include <cmath>

#include "mrax/mrax_log.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

int64_t microseconds_of_day() {
  timeval now;
  gettimeofday(&now, nullptr);
  return int64_t{now.tv_sec} * 1000000 + now.tv_usec;
}

float microseconds_since(int64_t start) {
  return static_cast<float>(microseconds_of_day() - start);
}

}  // namespace

timeProfier::timeProfier(const char* name, std::atomic<float>* accumulator)
    : start_(microseconds_of_day()), name_(name), accumulator_(accumulator) {}

timeProfier::~timeProfier() {
  if (accumulator_ == nullptr) {
    MRAX_LOG_AT(LogSite::here(97), kLogDebug, "%s cost: %f s", name_,
                microseconds_since(start_) / 1e6);
    return;
  }
  const float elapsed = microseconds_since(start_);
  float total = accumulator_->load(std::memory_order_relaxed);
  while (!accumulator_->compare_exchange_weak(total, total + elapsed, std::memory_order_relaxed)) {
  }
}

float timeProfier::elapsed_seconds() const { return microseconds_since(start_) / 1e6F; }

void gemm_quantize_multiplier_smaller_than_one(int32_t* multiplier, int32_t* shift, float real) {
  if (!(real > 0)) MRAX_LOG(kLogError, "real_multiplier = %f, <= 0", real);
  if (!(real < 1)) MRAX_LOG(kLogError, "real_multiplier = %f, >= 1", real);
  *shift = 0;
  for (; real > 0 && real < 0.5F; real += real) ++*shift;

  constexpr long long kOne = 1LL << 31;
  long long q = platform::trunc_to<int64_t>(std::round(double{real} * kOne));
  if (q > kOne) MRAX_LOG(kLogError, "q = %lld, > %lld", q, kOne);
  if (q == kOne) {
    q /= 2;
    --*shift;
  }
  if (*shift < 0) MRAX_LOG(kLogError, "s = %d, < 0", *shift);
  if (q >= kOne) MRAX_LOG(kLogError, "q = %lld, > max %lld", q, kOne - 1);
  *multiplier = static_cast<int32_t>(q);
}

}  // namespace MRAX

// The scope timer, the rearrangement of a buffer from one layout to another, and Q31 multipliers.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "mrax/mrax_log.h"

namespace MRAX {

struct _workspace_;

// Measures the wall time of its scope. At the end it adds the microseconds to `accumulator`, or,
// without one, logs the seconds at debug level under `name`, which must outlive it.
class timeProfier {
 public:
  explicit timeProfier(const char* name, std::atomic<float>* accumulator = nullptr)
      : start_(now()), name_(name), accumulator_(accumulator) {}
  // A logging timer that starts with `outer`, which saves reading the clock.
  timeProfier(const char* name, const timeProfier& outer) : start_(outer.start_), name_(name) {}
  timeProfier(const timeProfier&) = delete;
  timeProfier& operator=(const timeProfier&) = delete;

  ~timeProfier() {
    if (accumulator_ != nullptr) {
      accumulate();
    } else if (log_enabled(kLogDebug)) {
      log();
    }
  }

  [[nodiscard]] float elapsed_seconds() const { return elapsed_microseconds() / 1e6F; }

 private:
  static int64_t now() {
    timeval time;
    gettimeofday(&time, nullptr);
    return int64_t{time.tv_sec} * 1000000 + time.tv_usec;
  }

  [[nodiscard]] float elapsed_microseconds() const { return static_cast<float>(now() - start_); }
  void accumulate() const;
  [[gnu::cold]] void log() const;

  int64_t start_;  // time of day in microseconds
  const char* name_;
  std::atomic<float>* accumulator_ = nullptr;
};

// Rearranges the n * c * h * w elements of `data` from layout `from` to layout `to`. Between the
// two index layouts it also rewrites the values, which are positions in a tensor of `ref_c`
// channels and `ref_w` columns. T is uint8_t, uint16_t, int32_t or float.
//
// Returns 0; or, with `data` unchanged, kErrNotSupported for a pair that no kernel needs and
// kErrOutOfMemory (also stored in the workspace status) without a work buffer.
template <typename T>
int32_t format_trans(_workspace_* ws, uint32_t from, uint32_t to, T* data, uint32_t n, uint32_t c,
                     uint32_t h, uint32_t w, uint32_t ref_c, uint32_t ref_h, uint32_t ref_w);

// Finds `multiplier`, in [2^30, 2^31), and `shift` with real = multiplier * 2^-31 * 2^-shift. It is
// meant for 0 < real < 1 and logs any other: 1 gives a shift of -1, 0 and NaN a multiplier of 0,
// and the rest nothing of use.
void gemm_quantize_multiplier_smaller_than_one(int32_t* multiplier, int32_t* shift, float real);

}  // namespace MRAX

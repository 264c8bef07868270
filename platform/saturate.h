// Conversions to integers that mean the same on every machine. A plain cast of NaN or of a float
// out of range is undefined in C++, and x86 and AArch64 really do differ; these follow AArch64:
// they saturate, and NaN gives 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

#ifdef __aarch64__
#include <arm_neon.h>
#endif

namespace platform {

// The value of `To` nearest to `value`.
template <std::integral To, std::integral From>
constexpr To saturate(From value) {
  using Limits = std::numeric_limits<To>;
  if (std::cmp_less(value, Limits::min())) return Limits::min();
  if (std::cmp_greater(value, Limits::max())) return Limits::max();
  return static_cast<To>(value);
}

// Rounds toward zero.
template <std::integral To = int32_t, std::floating_point From>
inline To trunc_to(From value) {
#ifdef __aarch64__
  if constexpr (std::same_as<To, int32_t> && std::same_as<From, float>) {
    return vcvts_s32_f32(value);
  } else if constexpr (std::same_as<To, uint32_t> && std::same_as<From, float>) {
    return vcvts_u32_f32(value);
  } else if constexpr (std::signed_integral<To> || sizeof(To) < sizeof(int64_t)) {
    return saturate<To>(vcvtd_s64_f64(value));
  }
#endif
  using Limits = std::numeric_limits<To>;
  if (std::isnan(value)) return 0;
  if (value <= static_cast<From>(Limits::min())) return Limits::min();
  if (value >= static_cast<From>(Limits::max())) return Limits::max();
  return static_cast<To>(value);
}

// Rounds toward minus infinity.
template <std::integral To = int32_t, std::floating_point From>
inline To floor_to(From value) {
  return trunc_to<To>(std::floor(value));
}

// Rounds to the nearest integer, ties away from zero.
template <std::integral To = int32_t, std::floating_point From>
inline To round_to(From value) {
  return trunc_to<To>(std::round(value));
}

}  // namespace platform

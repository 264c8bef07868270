// expf and atan2f, taken in double precision and rounded once. The C libraries of the host and of
// AArch64 round these two apart for some arguments (expf(32.564632F) is one, atan2f(0.014503226F,
// 1.5F) another); their double functions agree, and one rounding of those gives the nearest float
// in all but the rarest cases.
#pragma once

#include <cmath>

namespace outline {

inline float exp_f32(float x) { return static_cast<float>(std::exp(double{x})); }

inline float atan2_f32(float y, float x) {
  return static_cast<float>(std::atan2(double{y}, double{x}));
}

}  // namespace outline

/*
 * Folds a position beyond either end of an axis back onto it, or marks it with -1 for a constant
 * border.
 */
#include "outline/geometry/sampling.h"

namespace outline {
namespace {

int64_t floor_modulo(int64_t value, int64_t period) { return (value % period + period) % period; }

}  // namespace

int32_t border_index(int32_t p, int32_t len, BorderMode mode, int32_t* index) {
  *index = p;
  if (len < 1) return 1;
  if (p >= 0 && p < len) return 0;
  switch (mode) {
    case kBorderConstant: *index = -1; return 0;
    case kBorderReplicate: *index = p < 0 ? 0 : len - 1; return 0;
    case kBorderReflect: {
      const int64_t period = 2 * int64_t{len};
      // With len = 4, p = -1 has phase 7 and maps to 8 - 1 - 7 = 0, so the edge pixel is repeated.
      const int64_t phase = floor_modulo(p, period);
      *index = static_cast<int32_t>(phase < len ? phase : period - 1 - phase);
      return 0;
    }
    case kBorderWrap: *index = static_cast<int32_t>(floor_modulo(p, len)); return 0;
    case kBorderReflect101: *index = reflect101(p, len); return 0;
  }
  return 1;
}

}  // namespace outline

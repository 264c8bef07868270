// Axis-aligned resampling for the crops: each destination pixel is the nearest source pixel, or the
// mean of the 3 x 3 around it, rounded down.
#pragma once

#include <cstdint>

#include "outline/geometry/frame.h"

namespace outline {

// Spreads `count` >= 1 destination pixels over `extent` >= 0 source pixels from `first` on. The
// positions are Q16 in 64 bits, so any 32-bit range fits.
class Q16Stepper {
 public:
  Q16Stepper(int32_t first, int32_t extent, int32_t count)
      : start_(first * kOne + kOne / 2), step_(extent * kOne / count) {}

  // The source pixel nearest to destination pixel i. It never decreases with i.
  int64_t operator[](int32_t i) const { return (start_ + i * step_) >> kShift; }

 private:
  static constexpr int kShift = 16;
  static constexpr int64_t kOne = 1 << kShift;

  int64_t start_;
  int64_t step_;
};

// `value(i, j)` is the byte in column i and row j of the window.
template <typename Value>
uint8_t mean_3x3(Value value) {
  const auto row_sum = [&](int j) -> uint32_t { return value(0, j) + value(1, j) + value(2, j); };
  return static_cast<uint8_t>((row_sum(0) + row_sum(1) + row_sum(2)) / 9);
}

// A B, G, R frame is always read by the mean of its grays.
enum class LumaRule {
  kNearest,
  kMean3x3,
};

// Writes the pixels of dst whose source pixels all lie in the frame, and leaves the others alone.
void resample_gray(const MutablePlane& dst, const FrameView& frame, Q16Stepper columns,
                   Q16Stepper rows, LumaRule rule);

}  // namespace outline

#include "impl_qopt/qopt_rescale_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace MRAX {
namespace {

constexpr int32_t kCodeCount = 256;
constexpr int32_t kTopCode = 255;
constexpr int32_t kMaxShift = 30;
// A refit keeps every sum this far below 2^31, so that multipliers a few steps off stay within it.
constexpr double kSumLimit = 0x1p31 - 0x1p16;
// How far from the rounded multipliers a refit looks.
constexpr int64_t kMultiplierReach = 2;

constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();

using Codes = std::array<uint8_t, kCodeCount>;

Codes codes_of(const RealMap& map) {
  Codes codes{};
  for (int32_t x = 0; x < kCodeCount; ++x) codes[x] = map(x);
  return codes;
}

// The sums that give `code` after the shift, [low, high], or the offsets that give a set of codes.
// An offset need not fit 32 bits itself: the step wraps around, and only the sums must fit.
struct SumRange {
  int64_t low = std::numeric_limits<int64_t>::min() / 2;
  int64_t high = std::numeric_limits<int64_t>::max() / 2;

  static SumRange of(uint8_t code, int32_t shift) {
    const int64_t unit = int64_t{1} << shift;
    return {code == 0 ? kLowest : code * unit, code == kTopCode ? kHighest : (code + 1) * unit - 1};
  }
  bool holds(int64_t sum) const { return sum >= low && sum <= high; }
  bool empty() const { return low > high; }
  SumRange operator&(const SumRange& other) const {
    return {std::max(low, other.low), std::min(high, other.high)};
  }
  SumRange operator-(int64_t value) const { return {low - value, high - value}; }
};

// The offsets for which offset + multiplier * x gives codes[x] for every x of [first, last].
SumRange offsets_for(const Codes& codes, int32_t first, int32_t last, int64_t multiplier,
                     int32_t shift) {
  SumRange range;
  for (int32_t x = first; x <= last; ++x)
    range = range & (SumRange::of(codes[x], shift) - multiplier * x);
  return range;
}

// The largest shift at which a sum as large as `top` codes stays below kSumLimit.
int32_t shift_for(double top) {
  int32_t shift = kMaxShift;
  while (shift > 0 && std::max(top, 1.0) * std::ldexp(1.0, shift) > kSumLimit) --shift;
  return shift;
}

// The shifts a refit tries: the finest first. Where neither gives every code, which takes real
// results within about 2^-20 of a half on both sides, the finest rounded triple is kept.
std::array<int32_t, 2> shifts_from(int32_t top) { return {top, std::max(top - 1, 0)}; }

int64_t scaled(double value, int32_t shift) { return std::llround(std::ldexp(value, shift)); }

bool fits_i32(int64_t value) { return value >= kLowest && value <= kHighest; }

// Candidate multipliers: the rounded one first, then its neighbours outward.
template <typename Try>
bool for_each_near(int64_t rounded, Try attempt) {
  for (int64_t step = 0; step <= 2 * kMultiplierReach; ++step) {
    const int64_t m = rounded + (step % 2 == 0 ? step / 2 : -(step + 1) / 2);
    if (fits_i32(m) && attempt(m)) return true;
  }
  return false;
}

// The codes of two inputs, indexed by first * 256 + second, and the offsets that give all of them
// when term(first, second) is added.
using PairCodes = std::vector<uint8_t>;

template <typename Term>
SumRange pair_offsets(const PairCodes& codes, int32_t shift, Term term) {
  SumRange range;
  for (int32_t a = 0; a < kCodeCount; ++a) {
    for (int32_t b = 0; b < kCodeCount; ++b)
      range = range & (SumRange::of(codes[a * kCodeCount + b], shift) - term(a, b));
  }
  return range;
}

template <typename Code>
PairCodes pair_codes(Code code) {
  PairCodes codes(size_t{kCodeCount} * kCodeCount);
  for (int32_t a = 0; a < kCodeCount; ++a) {
    for (int32_t b = 0; b < kCodeCount; ++b) codes[a * kCodeCount + b] = code(a, b);
  }
  return codes;
}

uint8_t clamp_code(double value) {
  if (!(value >= 0.0)) return 0;
  return static_cast<uint8_t>(std::min(value, double{kTopCode}));
}

}  // namespace

uint8_t RealMap::operator()(double x) const {
  return clamp_code(std::floor((slope * x + intercept) / divisor + bias));
}

RealMap record_change(Quant x, Quant y) {
  return {double{x.scale}, -double{x.scale} * x.zero, double{y.scale}, y.zero + 0.5};
}

std::optional<Rescale> fit_exact(const Rescale& candidate, const RealMap& map) {
  const Codes codes = codes_of(map);
  const SumRange good = offsets_for(codes, 0, kTopCode, candidate.multiplier, candidate.shift);
  if (good.holds(candidate.offset)) return candidate;
  const double slope = map.slope / map.divisor;
  const double start = map.intercept / map.divisor + map.bias;
  const int32_t top_shift =
      shift_for(std::max(std::abs(start), std::abs(start + slope * kTopCode)));
  for (const int32_t shift : shifts_from(top_shift)) {
    std::optional<Rescale> found;
    for_each_near(scaled(slope, shift), [&](int64_t m) {
      const SumRange range = offsets_for(codes, 0, kTopCode, m, shift);
      if (range.empty()) return false;
      const int64_t offset = std::clamp(scaled(start, shift), range.low, range.high);
      found = Rescale{static_cast<int32_t>(m), static_cast<int32_t>(offset), shift};
      return true;
    });
    if (found) return found;
  }
  return Rescale{static_cast<int32_t>(scaled(slope, top_shift)),
                 static_cast<int32_t>(scaled(start, top_shift)), top_shift};
}

std::optional<TwoSlopeRescale> fit_exact(const TwoSlopeRescale& candidate, const RealMap& above,
                                         const RealMap& below, int32_t pivot) {
  Codes codes = codes_of(below);
  for (int32_t x = pivot; x < kCodeCount; ++x) codes[x] = above(x);
  // Above the pivot the sum is offset + below * pivot + above * x, under it offset + above * pivot
  // + below * x.
  const auto offsets = [&](int64_t up, int64_t down, int32_t shift) {
    return (offsets_for(codes, pivot, kTopCode, up, shift) - down * pivot) &
           (offsets_for(codes, 0, pivot, down, shift) - up * pivot);
  };
  if (offsets(candidate.above, candidate.below, candidate.shift).holds(candidate.offset))
    return candidate;
  const double up = above.slope / above.divisor;
  const double down = below.slope / below.divisor;
  const double at_pivot = above.intercept / above.divisor + above.bias + up * pivot;
  const double start = at_pivot - (up + down) * pivot;
  const double top = std::max({std::abs(at_pivot), std::abs(at_pivot - down * pivot),
                               std::abs(at_pivot + up * (kTopCode - pivot)), std::abs(start)});
  const int32_t top_shift = shift_for(top);
  for (const int32_t shift : shifts_from(top_shift)) {
    std::optional<TwoSlopeRescale> found;
    for_each_near(scaled(up, shift), [&](int64_t m_up) {
      return for_each_near(scaled(down, shift), [&](int64_t m_down) {
        const SumRange range = offsets(m_up, m_down, shift);
        if (range.empty()) return false;
        const int64_t offset = std::clamp(scaled(start, shift), range.low, range.high);
        found = TwoSlopeRescale{static_cast<int32_t>(m_up), static_cast<int32_t>(m_down),
                                static_cast<int32_t>(offset), shift};
        return true;
      });
    });
    if (found) return found;
  }
  return TwoSlopeRescale{static_cast<int32_t>(scaled(up, top_shift)),
                         static_cast<int32_t>(scaled(down, top_shift)),
                         static_cast<int32_t>(scaled(start, top_shift)), top_shift};
}

std::optional<SumRescale> fit_exact_sum(const SumRescale& candidate, Quant a, Quant b, Quant y) {
  const double sa = a.scale;
  const double sb = b.scale;
  const double sy = y.scale;
  const double bias = y.zero + 0.5;
  const PairCodes codes = pair_codes([&](int32_t xa, int32_t xb) {
    return clamp_code(std::floor((sa * (xa - a.zero) + sb * (xb - b.zero)) / sy + bias));
  });
  const auto offsets = [&](int64_t ma, int64_t mb, int32_t shift) {
    return pair_offsets(codes, shift, [=](int32_t xa, int32_t xb) { return ma * xa + mb * xb; });
  };
  const auto& m = candidate.multipliers;
  if (offsets(m[0], m[1], candidate.shift).holds(candidate.offset)) return candidate;
  const double start = bias - (sa * a.zero + sb * b.zero) / sy;
  const double top = std::max(std::abs(start), std::abs(start + (sa + sb) * kTopCode / sy));
  const int32_t top_shift = shift_for(top);
  for (const int32_t shift : shifts_from(top_shift)) {
    std::optional<SumRescale> found;
    for_each_near(scaled(sa / sy, shift), [&](int64_t ma) {
      return for_each_near(scaled(sb / sy, shift), [&](int64_t mb) {
        const SumRange range = offsets(ma, mb, shift);
        if (range.empty()) return false;
        found = SumRescale{
            .multipliers = {static_cast<int32_t>(ma), static_cast<int32_t>(mb)},
            .offset = static_cast<int32_t>(std::clamp(scaled(start, shift), range.low, range.high)),
            .shift = shift};
        return true;
      });
    });
    if (found) return found;
  }
  return SumRescale{.multipliers = {static_cast<int32_t>(scaled(sa / sy, top_shift)),
                                    static_cast<int32_t>(scaled(sb / sy, top_shift))},
                    .offset = static_cast<int32_t>(scaled(start, top_shift)),
                    .shift = top_shift};
}

std::optional<ProductRescale> fit_exact_product(const ProductRescale& candidate, Quant a, Quant b,
                                                Quant y) {
  const double scale = double{a.scale} * b.scale / y.scale;
  const double bias = y.zero + 0.5;
  const PairCodes codes = pair_codes([&](int32_t xa, int32_t xb) {
    const double real = (double{a.scale} * (xa - a.zero)) * (double{b.scale} * (xb - b.zero));
    return clamp_code(std::floor(real / y.scale + bias));
  });
  const auto offsets = [&](int64_t m, int64_t za, int64_t zb, int32_t shift) {
    return pair_offsets(codes, shift,
                        [=](int32_t xa, int32_t xb) { return m * xa * xb - za * xb - zb * xa; });
  };
  if (offsets(candidate.multiplier, candidate.zero_a, candidate.zero_b, candidate.shift)
          .holds(candidate.offset))
    return candidate;
  // A refit takes the zero points' multipliers as exact multiples of the product's, so that the
  // sum is multiplier * (x1 - z1) * (x2 - z2) + constant and only one multiplier is rounded.
  const auto za = static_cast<int64_t>(a.zero);
  const auto zb = static_cast<int64_t>(b.zero);
  const double extreme = std::max(za, kTopCode - za) * double(std::max(zb, kTopCode - zb));
  const int32_t top_shift = shift_for(std::abs(bias) + std::abs(scale) * extreme);
  std::optional<ProductRescale> found;
  for (const int32_t shift : shifts_from(top_shift)) {
    for_each_near(scaled(scale, shift), [&](int64_t m) {
      if (!fits_i32(m * kTopCode)) return false;
      const SumRange range = pair_offsets(
          codes, shift, [=](int32_t xa, int32_t xb) { return m * (xa - za) * (xb - zb); });
      if (range.empty()) return false;
      const int64_t constant = std::clamp(scaled(bias, shift), range.low, range.high);
      found = ProductRescale{static_cast<int32_t>(m), static_cast<int32_t>(m * za),
                             static_cast<int32_t>(m * zb),
                             static_cast<int32_t>(m * za * zb + constant), shift};
      return true;
    });
    if (found) return found;
  }
  const int64_t m = scaled(scale, top_shift);
  return ProductRescale{static_cast<int32_t>(m), static_cast<int32_t>(m * za),
                        static_cast<int32_t>(m * zb),
                        static_cast<int32_t>(m * za * zb + scaled(bias, top_shift)), top_shift};
}

}  // namespace MRAX

#include "impl_qopt/qopt_rescale_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

#include "platform/neon.h"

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

bool fits_i32(int64_t value) { return value >= kLowest && value <= kHighest; }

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

// Whether base + multiplier * x gives map(x) for every code x of [first, last], two codes at a
// time. The map is worked in the operation order of RealMap, and the sums scaled by 2^-shift are
// exact in double precision. The sums are linear in x, so the ends tell whether all fit 32 bits.
bool gives_codes(const RealMap& map, int64_t multiplier, int64_t base, int32_t first, int32_t last,
                 int32_t shift) {
  if (!fits_i32(base + multiplier * first) || !fits_i32(base + multiplier * last)) return false;
  const float64x2_t slope = vdupq_n_f64(map.slope);
  const float64x2_t intercept = vdupq_n_f64(map.intercept);
  const float64x2_t divisor = vdupq_n_f64(map.divisor);
  const float64x2_t bias = vdupq_n_f64(map.bias);
  const float64x2_t step = vdupq_n_f64(std::ldexp(static_cast<double>(multiplier), -shift));
  const float64x2_t origin = vdupq_n_f64(std::ldexp(static_cast<double>(base), -shift));
  const float64x2_t zero = vdupq_n_f64(0.0);
  const float64x2_t top = vdupq_n_f64(kTopCode);
  const auto code = [&](float64x2_t value) {
    return vminq_f64(vmaxq_f64(vrndmq_f64(value), zero), top);
  };
  uint64x2_t good = vceqq_f64(zero, zero);
  float64x2_t x = {static_cast<double>(first), static_cast<double>(first + 1)};
  int32_t next = first;
#pragma GCC unroll 4
  for (; next < last; next += 2, x = vaddq_f64(x, vdupq_n_f64(2.0))) {
    const float64x2_t real =
        vaddq_f64(vdivq_f64(vaddq_f64(vmulq_f64(slope, x), intercept), divisor), bias);
    const float64x2_t fixed = vaddq_f64(vmulq_f64(step, x), origin);
    good = vandq_u64(good, vceqq_f64(code(real), code(fixed)));
  }
  if (vgetq_lane_u64(good, 0) == 0 || vgetq_lane_u64(good, 1) == 0) return false;
  return next > last || SumRange::of(map(next), shift).holds(base + multiplier * next);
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

// Checking a rescale of two inputs takes all 65536 pairs of codes, and a network gives the same
// records on every run, so the latest fits are kept by the records and the search's triple. Layers
// run on whichever thread takes their task, so the table is shared, and it is only read and written
// under its lock; the fit itself is made outside it.
template <typename Fit, size_t kWords>
class RecentFits {
 public:
  using Key = std::array<uint32_t, kWords>;

  template <typename Make>
  Fit operator()(const Key& key, Make make) {
    {
      const std::lock_guard lock(mutex_);
      for (const Entry& entry : entries_) {
        if (entry.used && entry.key == key) return entry.fit;
      }
    }
    const Fit fit = make();
    const std::lock_guard lock(mutex_);
    entries_[next_++ % entries_.size()] = {true, key, fit};
    return fit;
  }

 private:
  struct Entry {
    bool used = false;
    Key key{};
    Fit fit{};
  };
  std::mutex mutex_;
  std::array<Entry, 64> entries_{};
  size_t next_ = 0;
};

template <typename... Words>
auto key_of(Words... words) {
  return std::array<uint32_t, sizeof...(Words)>{std::bit_cast<uint32_t>(words)...};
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
  if (gives_codes(map, candidate.multiplier, candidate.offset, 0, kTopCode, candidate.shift))
    return candidate;
  const Codes codes = codes_of(map);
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
                                         const RealMap& below, int32_t pivot, AboveCodes& shared) {
  Codes codes{};
  if (!shared.matches(candidate.above, candidate.shift, pivot)) {
    for (int32_t x = pivot; x < kCodeCount; ++x) codes[x] = above(x);
    const SumRange range = offsets_for(codes, pivot, kTopCode, candidate.above, candidate.shift);
    shared = {candidate.above, candidate.shift, pivot, range.low, range.high};
  }
  // Above the pivot the sum is offset + below * pivot + above * x, under it offset + above * pivot
  // + below * x.
  const int64_t at_pivot = candidate.offset + int64_t{candidate.below} * pivot;
  if (at_pivot >= shared.low && at_pivot <= shared.high &&
      gives_codes(below, candidate.below, candidate.offset + int64_t{candidate.above} * pivot, 0,
                  pivot, candidate.shift)) {
    return candidate;
  }
  for (int32_t x = 0; x < kCodeCount; ++x) codes[x] = x < pivot ? below(x) : above(x);
  const auto offsets = [&](int64_t up, int64_t down, int32_t shift) {
    return (offsets_for(codes, pivot, kTopCode, up, shift) - down * pivot) &
           (offsets_for(codes, 0, pivot, down, shift) - up * pivot);
  };
  const double up = above.slope / above.divisor;
  const double down = below.slope / below.divisor;
  const double middle = above.intercept / above.divisor + above.bias + up * pivot;
  const double start = middle - (up + down) * pivot;
  const double top = std::max({std::abs(middle), std::abs(middle - down * pivot),
                               std::abs(middle + up * (kTopCode - pivot)), std::abs(start)});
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

namespace {

SumRescale fit_sum(const SumRescale& candidate, Quant a, Quant b, Quant y) {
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
    if (found) return *found;
  }
  return SumRescale{.multipliers = {static_cast<int32_t>(scaled(sa / sy, top_shift)),
                                    static_cast<int32_t>(scaled(sb / sy, top_shift))},
                    .offset = static_cast<int32_t>(scaled(start, top_shift)),
                    .shift = top_shift};
}

ProductRescale fit_product(const ProductRescale& candidate, Quant a, Quant b, Quant y) {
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
    if (found) return *found;
  }
  const int64_t m = scaled(scale, top_shift);
  return ProductRescale{static_cast<int32_t>(m), static_cast<int32_t>(m * za),
                        static_cast<int32_t>(m * zb),
                        static_cast<int32_t>(m * za * zb + scaled(bias, top_shift)), top_shift};
}

}  // namespace

std::optional<SumRescale> fit_exact_sum(const SumRescale& candidate, Quant a, Quant b, Quant y) {
  static RecentFits<SumRescale, 10> recent;
  const auto& m = candidate.multipliers;
  return recent(key_of(a.scale, a.zero, b.scale, b.zero, y.scale, y.zero, m[0], m[1],
                       candidate.offset, candidate.shift),
                [&] { return fit_sum(candidate, a, b, y); });
}

std::optional<ProductRescale> fit_exact_product(const ProductRescale& candidate, Quant a, Quant b,
                                                Quant y) {
  static RecentFits<ProductRescale, 11> recent;
  return recent(key_of(a.scale, a.zero, b.scale, b.zero, y.scale, y.zero, candidate.multiplier,
                       candidate.zero_a, candidate.zero_b, candidate.offset, candidate.shift),
                [&] { return fit_product(candidate, a, b, y); });
}

}  // namespace MRAX

#include "impl_qopt/qopt_rescale_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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

  // `outer` bounds the sums of codes 0 and 255: 32 bits, or, for the 64-bit step, none but its own.
  static SumRange of(uint8_t code, int32_t shift, const SumRange& outer = {kLowest, kHighest}) {
    const int64_t unit = int64_t{1} << shift;
    return {code == 0 ? outer.low : code * unit,
            code == kTopCode ? outer.high : (code + 1) * unit - 1};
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
SumRange pair_offsets(const PairCodes& codes, int32_t shift, Term term,
                      const SumRange& outer = {kLowest, kHighest}) {
  SumRange range;
  for (int32_t a = 0; a < kCodeCount; ++a) {
    for (int32_t b = 0; b < kCodeCount; ++b)
      range = range & (SumRange::of(codes[a * kCodeCount + b], shift, outer) - term(a, b));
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

// Every fit checked so far, by the exact inputs of its check: a network gives the same records and
// coefficients on every run, so each of its layers pays for a check once, and a network's layers
// and channels all fit in a table. A key has its place among kReach slots from its hash; when all
// hold other keys, one of them, in turn, gives way. Layers run on whichever thread takes their
// task, so the table is shared, and it is only read and written under its lock; the fit itself is
// made outside it.
template <typename Fit, size_t kWords, size_t kSlots>
class CheckedFits {
 public:
  using Key = std::array<uint32_t, kWords>;

  template <typename Make>
  Fit operator()(const Key& key, Make make) {
    const size_t home = hash_of(key);
    {
      const std::lock_guard lock(mutex_);
      for (size_t i = 0; i < kReach; ++i) {
        const Entry& entry = entries_[(home + i) % kSlots];
        if (entry.used && entry.key == key) return entry.fit;
      }
    }
    const Fit fit = make();
    const std::lock_guard lock(mutex_);
    entries_[place(key, home)] = {true, key, fit};
    return fit;
  }

 private:
  static_assert(std::has_single_bit(kSlots));
  static constexpr size_t kReach = 8;

  struct Entry {
    bool used = false;
    Key key{};
    Fit fit{};
  };

  static size_t hash_of(const Key& key) {
    uint64_t hash = 0;
    for (const uint32_t word : key) hash = (hash ^ word) * 0x9E3779B97F4A7C15;
    return static_cast<size_t>(hash ^ (hash >> 32)) % kSlots;
  }

  // The slot of `key` or a free one near home, else the next to give way. Under the lock.
  size_t place(const Key& key, size_t home) {
    for (size_t i = 0; i < kReach; ++i) {
      const Entry& entry = entries_[(home + i) % kSlots];
      if (!entry.used || entry.key == key) return (home + i) % kSlots;
    }
    return (home + next_++ % kReach) % kSlots;
  }

  std::mutex mutex_;
  std::array<Entry, kSlots> entries_{};
  size_t next_ = 0;
};

// The words of a key: records, coefficients and candidate integers, bit for bit.
template <typename... Values>
auto key_of(Values... values) {
  static_assert(((sizeof(Values) % sizeof(uint32_t) == 0) && ...));
  std::array<uint32_t, (sizeof(Values) + ...) / sizeof(uint32_t)> key{};
  size_t word = 0;
  ((std::memcpy(&key[word], &values, sizeof(Values)), word += sizeof(Values) / sizeof(uint32_t)),
   ...);
  return key;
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

RealMap affine_map(Quant x, Quant y, double slope, double intercept, double divisor) {
  return {slope, intercept - slope * x.zero, divisor, y.zero + 0.5};
}

namespace {

Rescale fit_one(const Rescale& candidate, const RealMap& map) {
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
    if (found) return *found;
  }
  return Rescale{static_cast<int32_t>(scaled(slope, top_shift)),
                 static_cast<int32_t>(scaled(start, top_shift)), top_shift};
}

TwoSlopeRescale fit_two_slopes(const TwoSlopeRescale& candidate, const RealMap& above,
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
  // The sums are largest at codes 0 and 255 or at the pivot, and the multipliers must fit 32 bits
  // themselves. The offset is no sum: every sum adds to it the pivot times the multiplier of the
  // other side, so it may lie beyond 32 bits, and it is kept modulo 2^32, as the step adds it.
  // Bounding the shift by it would leave the flat side below a high pivot without the bits that it
  // needs.
  const double top =
      std::max({std::abs(middle), std::abs(middle - down * pivot),
                std::abs(middle + up * (kTopCode - pivot)), std::abs(up), std::abs(down)});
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
    if (found) return *found;
  }
  return TwoSlopeRescale{static_cast<int32_t>(scaled(up, top_shift)),
                         static_cast<int32_t>(scaled(down, top_shift)),
                         static_cast<int32_t>(scaled(start, top_shift)), top_shift};
}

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
                    .shift = top_shift,
                    .exact = false};
}

// The 64-bit step, with the finest shift at which the multiplier fits 32 bits and every sum stays
// within 2^61 (2^53 times the top code at most, which keeps the ranges of sums within 64 bits).
// Where even it gives not every code, the rounded triple is kept.
WideProductRescale fit_wide_product(const PairCodes& codes, double scale, double bias, int64_t za,
                                    int64_t zb) {
  constexpr int32_t kMaxWideShift = 53;
  const double extreme = std::max(za, kTopCode - za) * double(std::max(zb, kTopCode - zb));
  const double top = std::abs(bias) + std::abs(scale) * extreme;
  int32_t top_shift = kMaxWideShift;
  while (top_shift > 0 && (std::abs(scale) * std::ldexp(1.0, top_shift) > kSumLimit ||
                           top * std::ldexp(1.0, top_shift) > 0x1p61)) {
    --top_shift;
  }
  const auto wide = [&](int64_t m, int64_t offset, int32_t shift) {
    return WideProductRescale{static_cast<int32_t>(m), static_cast<int32_t>(za),
                              static_cast<int32_t>(zb), offset, shift};
  };
  for (const int32_t shift : shifts_from(top_shift)) {
    std::optional<WideProductRescale> found;
    for_each_near(scaled(scale, shift), [&](int64_t m) {
      const SumRange range = pair_offsets(
          codes, shift, [=](int32_t xa, int32_t xb) { return m * (xa - za) * (xb - zb); },
          SumRange{});
      if (range.empty()) return false;
      found = wide(m, std::clamp(scaled(bias, shift), range.low, range.high), shift);
      return true;
    });
    if (found) return *found;
  }
  return wide(scaled(scale, top_shift), scaled(bias, top_shift), top_shift);
}

AnyProductRescale fit_product(const ProductRescale& candidate, Quant a, Quant b, Quant y) {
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
  return fit_wide_product(codes, scale, bias, za, zb);
}

}  // namespace

// The channels of PReLU layers are the most, some 3500 for all the networks of a preview handle.
std::optional<Rescale> fit_exact(const Rescale& candidate, const RealMap& map) {
  static CheckedFits<Rescale, 11, 1024> checked;
  return checked(key_of(candidate, map), [&] { return fit_one(candidate, map); });
}

std::optional<TwoSlopeRescale> fit_exact(const TwoSlopeRescale& candidate, Quant x, Quant y,
                                         float slope, AboveCodes& shared) {
  static CheckedFits<TwoSlopeRescale, 9, 8192> checked;
  return checked(key_of(candidate, x, y, slope), [&] {
    const RealMap below = affine_map(x, y, double{slope} * x.scale, 0.0, y.scale);
    return fit_two_slopes(candidate, record_change(x, y), below, static_cast<int32_t>(x.zero),
                          shared);
  });
}

std::optional<SumRescale> fit_exact_sum(const SumRescale& candidate, Quant a, Quant b, Quant y) {
  static CheckedFits<SumRescale, 10, 256> checked;
  const auto& m = candidate.multipliers;
  return checked(key_of(a, b, y, m[0], m[1], candidate.offset, candidate.shift),
                 [&] { return fit_sum(candidate, a, b, y); });
}

std::optional<AnyProductRescale> fit_exact_product(const ProductRescale& candidate, Quant a,
                                                   Quant b, Quant y) {
  static CheckedFits<AnyProductRescale, 11, 256> checked;
  return checked(key_of(a, b, y, candidate), [&] { return fit_product(candidate, a, b, y); });
}

}  // namespace MRAX

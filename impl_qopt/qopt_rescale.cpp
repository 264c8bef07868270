/*
 * Turns the scales and zero points of uint8 operators into integer multipliers, an offset and a
 * shift. An operator forms its coefficients in float, `search` picks a common scaling from an
 * estimate of the largest numerator, and the rounded integers go to a fit that may replace them;
 * sums of more than two inputs skip that fit. A failed search ends the path with an empty result.
 * Average pooling goes another way, through exact reciprocals.
 */
#include "impl_qopt/qopt_rescale.h"

#include <bit>
#include <cmath>

#include "impl_qopt/qopt_rescale_fit.h"
#include "mrax/mrax_log.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

constexpr int32_t kStartBits = 30;
constexpr int32_t kShiftCap = 21;
// Never binds: a positive int32 less one has at most 31 bits, so the shift stays within 30, the
// last for which 1 << shift fits.
constexpr int32_t kNoShiftCap = 30;
constexpr float kCodes = 256.0f;

// `reference` estimates the largest numerator, which must not overflow.
template <typename Real>
std::optional<FixedPoint<Real>> search(Real reference, Real divisor, int32_t start_bits,
                                       int32_t shift_cap) {
  if (!std::isfinite(reference) || !std::isfinite(divisor)) return std::nullopt;
  FixedPoint<Real> fixed{.spare_bits = start_bits};
  // Brings the larger value times `power` into (2^28, 2^29]: 100 takes eight halvings to 0.39,
  // which leaves 22 spare bits. Past 2^29 none are left and `power` stays 1.
  for (Real v = std::max(reference, divisor); v > Real{0.5}; v *= Real{0.5}) --fixed.spare_bits;
  fixed.power = static_cast<Real>(1 << std::max(fixed.spare_bits, 0));
  fixed.divisor = platform::round_to(divisor * fixed.power);
  // Also rejects a positive divisor so small beside the reference that it rounds to zero.
  if (fixed.divisor <= 0) return std::nullopt;
  // The ceiling of log2: a divisor of 1000 gives 10, so shift 9 and factor 512 / 1000. The factor
  // thus never exceeds 1, and scaling by it cannot enlarge a coefficient.
  const auto exponent = static_cast<int32_t>(std::bit_width(fixed.divisor - 1u));
  fixed.set_shift(std::clamp(exponent - 1, 0, shift_cap));
  return fixed;
}

// (a * x + b) / divisor, made exact for `map`.
std::optional<Rescale> affine_rescale(float a, float b, float divisor, const RealMap& map) {
  const auto fixed = search<double>(double{a} * kCodes + b, divisor, kStartBits, kShiftCap);
  if (!fixed) return std::nullopt;
  return fit_exact(Rescale{(*fixed)(a), (*fixed)(b), fixed->shift}, map);
}

// Logs when the reference or the divisor exceeds 2^29. The caller still goes on, with a power of
// 1.
void warn_if_no_bits_left(const FixedPoint<float>& fixed, const char* kernel) {
  const int32_t bits = fixed.spare_bits + 1;
  if (bits >= 1) return;
  MRAX_LOG_AT(LogSite::here(__LINE__, kernel), kLogError, "%d(1) is biger than %d(multiper_bit)", 1,
              bits);
}

struct DivisionTables {
  std::array<uint32_t, kAvgPoolTableSize> multipliers;
  std::array<uint32_t, kAvgPoolTableSize> offsets;
  std::array<uint32_t, kAvgPoolTableSize> shifts;
};

// A sum below 2^bits, divided by `count` to the nearest integer. Adding half the count (rounded
// down, which changes no quotient since an odd count has no halves) and multiplying by the
// reciprocal rounded up to bits + ceil(log2 count) bits gives the quotient exactly.
constexpr Rescale exact_division(int32_t count) {
  const auto n = static_cast<uint64_t>(count);
  // For a count of 9 the largest sum plus half is 2295 + 4 = 2299, 12 bits, so the shift is 12 + 4
  // = 16 and the multiplier 65536 / 9 rounded up, 7282. A sum of 22 gives 26 * 7282 >> 16 = 2, and
  // 23 gives 27 * 7282 >> 16 = 3.
  const int32_t bits = std::bit_width(n * UINT8_MAX + n / 2);
  const int32_t shift = bits + static_cast<int32_t>(std::bit_width(n - 1));
  const uint64_t multiplier = ((uint64_t{1} << shift) + n - 1) / n;
  return {static_cast<int32_t>(multiplier), static_cast<int32_t>(n / 2), shift};
}

constexpr DivisionTables qopt_avgpool_div_tables = [] {
  DivisionTables tables{};
  for (int32_t i = 0; i < kAvgPoolTableSize; ++i) {
    const Rescale divide = exact_division(i + 1);
    tables.multipliers[i] = divide.multiplier;
    tables.offsets[i] = divide.offset;
    tables.shifts[i] = divide.shift;
  }
  return tables;
}();

}  // namespace

// With x = {0.5, 10} and y = {0.25, 20}, b is 0.125, and code 30 gives (15 + 0.125) / 0.25 = 60.5,
// floored to 60.
std::optional<Rescale> requantize_rescale(Quant x, Quant y) {
  return affine_rescale(x.scale, (y.scale * 0.5f - x.scale * x.zero) + y.scale * y.zero, y.scale,
                        record_change(x, y));
}

// The same real change as requantize_rescale, but b is summed in another order, so its last bit,
// and the offset offered to the fit, can differ.
std::optional<Rescale> resize_rescale(Quant x, Quant y) {
  return affine_rescale(x.scale, (y.scale * 0.5f + y.scale * y.zero) - x.scale * x.zero, y.scale,
                        record_change(x, y));
}

std::optional<Rescale> data_rescale(Quant x, Quant y, float mean, float scale) {
  const float b = ((y.scale * 0.5f + y.scale * y.zero) - mean * scale) - (x.scale * x.zero) * scale;
  const double slope = double{x.scale} * scale;
  return affine_rescale(x.scale * scale, b, y.scale,
                        affine_map(x, y, slope, -double{mean} * scale, y.scale));
}

std::optional<Rescale> scale_rescale(Quant x, Quant y, float scale, float bias) {
  const float a = scale * x.scale;
  return affine_rescale(a, (bias - a * x.zero) + y.scale * (y.zero + 0.5f), y.scale,
                        affine_map(x, y, double{scale} * x.scale, bias, y.scale));
}

std::optional<Rescale> power_rescale(Quant x, Quant y, float scale, float shift) {
  const float a = scale * x.scale;
  return affine_rescale(a, (y.scale * 0.5f + (shift - a * x.zero)) + y.scale * y.zero, y.scale,
                        affine_map(x, y, double{scale} * x.scale, shift, y.scale));
}

std::optional<Rescale> batchnorm_rescale(Quant x, Quant y, float mean, float divisor) {
  // The output's half and zero point are multiplied by `divisor` as well, so that a single
  // division by `step` serves for both scales.
  const float step = divisor * y.scale;
  const float b = ((x.scale * -x.zero - mean) + step * 0.5f) + y.scale * (divisor * y.zero);
  return affine_rescale(x.scale, b, step,
                        affine_map(x, y, x.scale, -double{mean}, double{divisor} * y.scale));
}

std::optional<FixedPoint<float>> PreluRescales::search(float reference, float divisor) {
  return MRAX::search(reference, divisor, kStartBits, kNoShiftCap);
}

std::optional<TwoSlopeRescale> PreluRescales::fit(const TwoSlopeRescale& candidate, float slope) {
  // The fit starts its loops over the 256 codes at the zero point, so one outside them, or NaN,
  // must not reach it.
  if (!(x_.zero >= 0.0f && x_.zero <= 255.0f)) return candidate;  // no code is the zero point
  return fit_exact(candidate, x_, y_, slope, above_);
}

std::optional<SumRescale> sum_rescale(std::span<const Quant> inputs, Quant y) {
  float top = 0.0f;
  float bottom = 0.0f;
  for (const Quant& x : inputs) {
    // `top` is the real sum with every code at 256, `bottom` with every code at 0: the first sizes
    // the search, the second becomes the offset.
    top += x.scale * kCodes - x.scale * x.zero;
    bottom += -x.scale * x.zero;
  }
  const auto to_output = [y](float value) { return (value + y.scale * 0.5f) + y.scale * y.zero; };
  const auto fixed = search(to_output(top), y.scale, kStartBits, kNoShiftCap);
  if (!fixed) return std::nullopt;
  if (inputs.size() == 2) warn_if_no_bits_left(*fixed, "qopt_ops_esum_2_nhwc");
  SumRescale rescale{.offset = (*fixed)(to_output(bottom)), .shift = fixed->shift};
  for (size_t i = 0; i < inputs.size(); ++i) rescale.multipliers[i] = (*fixed)(inputs[i].scale);
  if (inputs.size() == 1) {
    const Rescale one{rescale.multipliers[0], rescale.offset, rescale.shift};
    const auto fitted = fit_exact(one, record_change(inputs[0], y));
    if (!fitted) return std::nullopt;
    return SumRescale{
        .multipliers = {fitted->multiplier}, .offset = fitted->offset, .shift = fitted->shift};
  }
  if (inputs.size() == 2) return fit_exact_sum(rescale, inputs[0], inputs[1], y);
  // Longer sums are worked in double precision: of them only the search's verdict is used.
  return rescale;
}

std::optional<AnyProductRescale> product_rescale(Quant a, Quant b, Quant y, bool broadcast) {
  const float scale = a.scale * b.scale;
  // Multiplying out scale * (a - a.zero) * (b - b.zero) makes `zero_a` the factor of b's code and
  // `zero_b` that of a's; the product of both zero points goes into `constant`.
  const float zero_a = scale * a.zero;
  const float zero_b = scale * b.zero;
  const float constant = (zero_a * b.zero + y.scale * 0.5f) + y.scale * y.zero;
  const float reference =
      ((scale * kCodes * kCodes - zero_a * b.zero) - zero_b * a.zero) + constant;
  auto fixed = search(reference, y.scale, kStartBits, kNoShiftCap);
  if (!fixed) return std::nullopt;
  if (broadcast) {
    constexpr const char* kKernel = "qopt_ops_mul_nhwc";
    warn_if_no_bits_left(*fixed, kKernel);
    // Only a divisor of 1 gets here, for which the search chose shift 0. Raising the shift doubles
    // the factor, so it must come before the coefficients are rounded below.
    if (fixed->divisor < 2) {
      MRAX_LOG_AT(LogSite::here(__LINE__, kKernel), kLogError, "%d(e32a) is biger than %d(e32)", 1,
                  fixed->divisor);
      fixed->set_shift(1);
    }
  }
  return fit_exact_product(ProductRescale{(*fixed)(scale), (*fixed)(zero_a), (*fixed)(zero_b),
                                          (*fixed)(constant), fixed->shift},
                           a, b, y);
}

Rescale average_rescale(int32_t count) {
  // Both paths give the same triple for a count. It must be at least 1, since count - 1 is the
  // index.
  if (count > kAvgPoolTableSize) return exact_division(count);
  const auto entry = [count](const uint32_t* table) {
    return static_cast<int32_t>(table[count - 1]);
  };
  return {entry(qopt_avgpool_div_multipliers()), entry(qopt_avgpool_div_offsets()),
          entry(qopt_avgpool_div_shifts())};
}

const uint32_t* qopt_avgpool_div_multipliers() {
  return qopt_avgpool_div_tables.multipliers.data();
}
const uint32_t* qopt_avgpool_div_offsets() { return qopt_avgpool_div_tables.offsets.data(); }
const uint32_t* qopt_avgpool_div_shifts() { return qopt_avgpool_div_tables.shifts.data(); }

}  // namespace MRAX

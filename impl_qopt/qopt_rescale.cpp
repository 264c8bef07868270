#include "impl_qopt/qopt_rescale.h"

#include <bit>
#include <cmath>

#include "mrax/mrax_log.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

constexpr int32_t kStartBits = 30;
constexpr int32_t kAverageStartBits = 24;
constexpr int32_t kShiftCap = 21;
constexpr int32_t kNoShiftCap = 30;
constexpr float kCodes = 256.0f;

// `reference` estimates the largest numerator, which must not overflow.
template <typename Real>
std::optional<FixedPoint<Real>> search(Real reference, Real divisor, int32_t start_bits,
                                       int32_t shift_cap) {
  if (!std::isfinite(reference) || !std::isfinite(divisor)) return std::nullopt;
  FixedPoint<Real> fixed{.spare_bits = start_bits};
  for (Real v = std::max(reference, divisor); v > Real{0.5}; v *= Real{0.5}) --fixed.spare_bits;
  fixed.power = static_cast<Real>(1 << std::max(fixed.spare_bits, 0));
  fixed.divisor = platform::round_to(divisor * fixed.power);
  if (fixed.divisor <= 0) return std::nullopt;
  const auto exponent = static_cast<int32_t>(std::bit_width(fixed.divisor - 1u));
  fixed.set_shift(std::clamp(exponent - 1, 0, shift_cap));
  return fixed;
}

// (a * x + b) / divisor.
std::optional<Rescale> affine_rescale(float a, float b, float divisor) {
  const auto fixed = search<double>(double{a} * kCodes + b, divisor, kStartBits, kShiftCap);
  if (!fixed) return std::nullopt;
  return Rescale{(*fixed)(a), (*fixed)(b), fixed->shift};
}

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

constexpr DivisionTables qopt_avgpool_div_tables = [] {
  constexpr uint32_t kUnitShift = 13;
  DivisionTables tables{};
  for (uint32_t i = 0; i < kAvgPoolTableSize; ++i) {
    const uint32_t count = i + 1;
    const uint32_t shift = kUnitShift + std::bit_width(i);
    tables.multipliers[i] = ((1u << shift) + count / 2) / count;
    tables.offsets[i] = 1u << (shift - 1);
    tables.shifts[i] = shift;
  }
  return tables;
}();

}  // namespace

std::optional<Rescale> requantize_rescale(Quant x, Quant y) {
  return affine_rescale(x.scale, (y.scale * 0.5f - x.scale * x.zero) + y.scale * y.zero, y.scale);
}

std::optional<Rescale> resize_rescale(Quant x, Quant y) {
  return affine_rescale(x.scale, (y.scale * 0.5f + y.scale * y.zero) - x.scale * x.zero, y.scale);
}

std::optional<Rescale> data_rescale(Quant x, Quant y, float mean, float scale) {
  const float b = ((y.scale * 0.5f + y.scale * y.zero) - mean * scale) - (x.scale * x.zero) * scale;
  return affine_rescale(x.scale * scale, b, y.scale);
}

std::optional<Rescale> scale_rescale(Quant x, Quant y, float scale, float bias) {
  const float a = scale * x.scale;
  return affine_rescale(a, (bias - a * x.zero) + y.scale * (y.zero + 0.5f), y.scale);
}

std::optional<Rescale> power_rescale(Quant x, Quant y, float scale, float shift) {
  const float a = scale * x.scale;
  return affine_rescale(a, (y.scale * 0.5f + (shift - a * x.zero)) + y.scale * y.zero, y.scale);
}

std::optional<Rescale> batchnorm_rescale(Quant x, Quant y, float mean, float divisor) {
  const float step = divisor * y.scale;
  const float b = ((x.scale * -x.zero - mean) + step * 0.5f) + y.scale * (divisor * y.zero);
  return affine_rescale(x.scale, b, step);
}

std::optional<FixedPoint<float>> PreluRescales::search(float reference, float divisor) {
  return MRAX::search(reference, divisor, kStartBits, kNoShiftCap);
}

std::optional<SumRescale> sum_rescale(std::span<const Quant> inputs, Quant y) {
  float top = 0.0f;
  float bottom = 0.0f;
  for (const Quant& x : inputs) {
    top += x.scale * kCodes - x.scale * x.zero;
    bottom += -x.scale * x.zero;
  }
  const auto to_output = [y](float value) { return (value + y.scale * 0.5f) + y.scale * y.zero; };
  const auto fixed = search(to_output(top), y.scale, kStartBits, kNoShiftCap);
  if (!fixed) return std::nullopt;
  if (inputs.size() == 2) warn_if_no_bits_left(*fixed, "qopt_ops_esum_2_nhwc");
  SumRescale rescale{.offset = (*fixed)(to_output(bottom)), .shift = fixed->shift};
  for (size_t i = 0; i < inputs.size(); ++i) rescale.multipliers[i] = (*fixed)(inputs[i].scale);
  return rescale;
}

std::optional<ProductRescale> product_rescale(Quant a, Quant b, Quant y, bool broadcast) {
  const float scale = a.scale * b.scale;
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
    if (fixed->divisor < 2) {
      MRAX_LOG_AT(LogSite::here(__LINE__, kKernel), kLogError, "%d(e32a) is biger than %d(e32)", 1,
                  fixed->divisor);
      fixed->set_shift(1);
    }
  }
  return ProductRescale{(*fixed)(scale), (*fixed)(zero_a), (*fixed)(zero_b), (*fixed)(constant),
                        fixed->shift};
}

Rescale average_rescale(int32_t count) {
  if (count <= kAvgPoolTableSize) {
    const auto entry = [count](const uint32_t* table) {
      return static_cast<int32_t>(table[count - 1]);
    };
    return {entry(qopt_avgpool_div_multipliers()), entry(qopt_avgpool_div_offsets()),
            entry(qopt_avgpool_div_shifts())};
  }
  const double half = count * 0.5;
  const auto fixed = search<double>(half + kCodes, count, kAverageStartBits, kNoShiftCap);
  return fixed ? Rescale{(*fixed)(1.0), (*fixed)(half), fixed->shift} : Rescale{};
}

const uint32_t* qopt_avgpool_div_multipliers() {
  return qopt_avgpool_div_tables.multipliers.data();
}
const uint32_t* qopt_avgpool_div_offsets() { return qopt_avgpool_div_tables.offsets.data(); }
const uint32_t* qopt_avgpool_div_shifts() { return qopt_avgpool_div_tables.shifts.data(); }

}  // namespace MRAX

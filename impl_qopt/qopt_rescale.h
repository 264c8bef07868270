// The integer step of every uint8 kernel but the convolutions and the inner product:
//
//   out = clamp((offset + sum of multiplier * term) >> shift, 0, 255)
//
// in 32-bit wrap-around arithmetic, where a term is an input code or a product of two (a product
// whose records leave 32 bits too few takes a step of 64 bits instead). The offset
// holds the zero points and the rounding half. One search turns real coefficients into these
// integers. Each function below forms its coefficients in its own order and precision, on which the
// last bit of its integers depends; where those integers would give a code other than the correctly
// rounded one, or a sum beyond 32 bits, another triple is fitted (qopt_rescale_fit.h), so that
// every code is the real result rounded half upward.
//
// All return nothing when the divisor (the output's scale) is not positive or a value is not
// finite.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "mrax/mrax_tensor.h"
#include "platform/saturate.h"

namespace MRAX {

// What the search needs of a quantisation record: code q stands for scale * (q - zero).
struct Quant {
  float scale;
  float zero;

  Quant() = default;
  constexpr Quant(float step, float zero_point) : scale(step), zero(zero_point) {}
  // NOLINTNEXTLINE(google-explicit-constructor): a record is passed wherever a Quant is wanted.
  constexpr Quant(const quant_param& record)
      : Quant(record.scale, static_cast<float>(static_cast<int32_t>(record.zep))) {}

  bool operator==(const Quant&) const = default;
};

struct Rescale {
  int32_t multiplier;
  int32_t offset;
  int32_t shift;

  bool operator==(const Rescale&) const = default;
};

// Terms: max(x, input zero point) and min(x, input zero point).
struct TwoSlopeRescale {
  int32_t above;
  int32_t below;
  int32_t offset;
  int32_t shift;
};

inline constexpr size_t kMaxSumInputs = 8;

struct SumRescale {
  std::array<int32_t, kMaxSumInputs> multipliers;
  int32_t offset;
  int32_t shift;
  // False for two inputs whose every pair of codes no 32-bit triple gives: their sum is then worked
  // in double precision, as that of more inputs is.
  bool exact = true;
};

// offset + multiplier * a * b - zero_a * b - zero_b * a.
struct ProductRescale {
  int32_t multiplier;
  int32_t zero_a;
  int32_t zero_b;
  int32_t offset;
  int32_t shift;
};

// offset + multiplier * (a - zero_a) * (b - zero_b), the sum in 64 bits and the shift up to 53: for
// the records whose products no 32-bit step gives to the nearest code.
struct WideProductRescale {
  int32_t multiplier;
  int32_t zero_a;
  int32_t zero_b;
  int64_t offset;
  int32_t shift;
};

using AnyProductRescale = std::variant<ProductRescale, WideProductRescale>;

// The outcome of the search: a coefficient A becomes the integer nearest to A * 2^shift / divisor.
template <typename Real>
struct FixedPoint {
  int32_t spare_bits;  // negative when the reference value does not fit the start bits
  Real power;          // brings the reference value to at most half of 2^start_bits
  int32_t divisor;     // the real divisor times `power`
  int32_t shift;
  Real factor;

  void set_shift(int32_t value) {
    shift = value;
    factor = static_cast<Real>(1 << shift) / static_cast<Real>(divisor);
  }

  int32_t operator()(Real coefficient) const {
    return platform::round_to(coefficient * power * factor);
  }
};

// A change of record: ReLU, max pooling and concatenation.
std::optional<Rescale> requantize_rescale(Quant x, Quant y);
std::optional<Rescale> resize_rescale(Quant x, Quant y);
// (x - mean) * scale.
std::optional<Rescale> data_rescale(Quant x, Quant y, float mean, float scale);
// x * scale + bias.
std::optional<Rescale> scale_rescale(Quant x, Quant y, float scale, float bias);
// x * scale + shift.
std::optional<Rescale> power_rescale(Quant x, Quant y, float scale, float shift);
// (x - mean) / divisor.
std::optional<Rescale> batchnorm_rescale(Quant x, Quant y, float mean, float divisor);
// At most kMaxSumInputs inputs. The triple is exact for one, and for two where any triple is (see
// `exact`); for more, which are summed in double precision, only whether there is one counts.
std::optional<SumRescale> sum_rescale(std::span<const Quant> inputs, Quant y);
std::optional<AnyProductRescale> product_rescale(Quant a, Quant b, Quant y, bool broadcast);

// What the channels of one PReLU layer share: the offsets, less the part below the pivot, that give
// every code at or above it, for one multiplier and shift.
struct AboveCodes {
  int32_t multiplier = 0;
  int32_t shift = -1;
  int32_t pivot = -1;
  int64_t low = 0;
  int64_t high = -1;

  bool matches(int32_t m, int32_t t, int32_t p) const {
    return multiplier == m && shift == t && pivot == p;
  }
};

// The rescale of one PReLU channel after another. The slope all but cancels out of the reference
// value, so one search serves until a channel's reference lies in another octave.
class PreluRescales {
 public:
  PreluRescales(Quant x, Quant y) : x_(x), y_(y) {}

  std::optional<TwoSlopeRescale> operator()(float slope) {
    const float below = slope * x_.scale;
    const float b =
        (x_.scale * -x_.zero - x_.scale * (slope * x_.zero)) + y_.scale * (y_.zero + 0.5f);
    const float reference = (x_.scale * 256.0f + below * x_.zero) + b;
    const float scaled = reference * fixed_.power;
    if (!(scaled > 0x1p28f && scaled <= 0x1p29f)) {
      const auto found = search(reference, y_.scale);
      if (!found) return std::nullopt;
      fixed_ = *found;
    }
    return fit(TwoSlopeRescale{fixed_(x_.scale), fixed_(below), fixed_(b), fixed_.shift}, slope);
  }

 private:
  static std::optional<FixedPoint<float>> search(float reference, float divisor);
  std::optional<TwoSlopeRescale> fit(const TwoSlopeRescale& candidate, float slope);

  Quant x_;
  Quant y_;
  FixedPoint<float> fixed_{};
  AboveCodes above_{};
};

// The largest window that average pooling takes: its sums, with half the count, stay below 2^30.
inline constexpr int32_t kMaxAverageCount = (1 << 30) / 256;

// Divides a sum of `count` codes (1 to kMaxAverageCount) by `count`, rounding halves upward:
// out = ((sum + offset) * multiplier) >> shift, the product in 64 bits, which is exact for every
// sum.
Rescale average_rescale(int32_t count);

// What `average_rescale` gives for the counts 1 to 256, indexed by count - 1.
inline constexpr int32_t kAvgPoolTableSize = 256;
const uint32_t* qopt_avgpool_div_multipliers();
const uint32_t* qopt_avgpool_div_offsets();
const uint32_t* qopt_avgpool_div_shifts();

}  // namespace MRAX

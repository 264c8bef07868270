// The integer step of every uint8 kernel but the convolutions and the inner product:
//
//   out = clamp((offset + sum of multiplier * term) >> shift, 0, 255)
//
// in 32-bit wrap-around arithmetic, where a term is an input code or a product of two. The offset
// holds the zero points and the rounding half. One search turns real coefficients into these
// integers. Each function below forms its coefficients in its own order and precision, on which the
// last bit of the results depends.
//
// All return nothing when the divisor (the output's scale) is not positive or a value is not
// finite.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mrax/mrax_tensor.h"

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
};

// offset + multiplier * a * b - zero_a * b - zero_b * a.
struct ProductRescale {
  int32_t multiplier;
  int32_t zero_a;
  int32_t zero_b;
  int32_t offset;
  int32_t shift;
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
std::optional<TwoSlopeRescale> prelu_rescale(Quant x, Quant y, float slope);
// At most kMaxSumInputs inputs.
std::optional<SumRescale> sum_rescale(std::span<const Quant> inputs, Quant y);
std::optional<ProductRescale> product_rescale(Quant a, Quant b, Quant y, bool broadcast);

// Divides a sum of `count` codes by `count`, which is at least 1.
Rescale average_rescale(int32_t count);

// What `average_rescale` gives for the counts 1 to 256, indexed by count - 1.
inline constexpr int32_t kAvgPoolTableSize = 256;
const uint32_t* qopt_avgpool_div_multipliers();
const uint32_t* qopt_avgpool_div_offsets();
const uint32_t* qopt_avgpool_div_shifts();

}  // namespace MRAX

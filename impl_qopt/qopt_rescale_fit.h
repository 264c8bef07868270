// Makes a rescale give the correctly rounded code for every input code. The search of
// qopt_rescale.cpp rounds each integer on its own, and can leave a sum beyond 32 bits or a code
// one off where the real result lies close to a half. So its triple is checked against the real
// map code by code, and only where it fails is another one fitted, with the shift that keeps every
// sum within 32 bits and an offset taken from the range that gives every code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "impl_qopt/qopt_rescale.h"

namespace MRAX {

// The codes clamp(floor((slope * x + intercept) / divisor + bias), 0, 255), where the bias holds
// the output's zero point and the rounding half. Worked in double precision, in which the numerator
// of a code is exact and a tie stays a tie.
struct RealMap {
  double slope;
  double intercept;
  double divisor;
  double bias;

  uint8_t operator()(double x) const;
};

// A change of record, from the scale and zero point of the input to those of the output.
RealMap record_change(Quant x, Quant y);

std::optional<Rescale> fit_exact(const Rescale& candidate, const RealMap& map);

// Codes at or above `pivot` take `above`, the others `below`; both give the same code at the pivot.
// `shared` is kept from one call to the next, for maps with the same `above`.
std::optional<TwoSlopeRescale> fit_exact(const TwoSlopeRescale& candidate, const RealMap& above,
                                         const RealMap& below, int32_t pivot, AboveCodes& shared);

// The sum of two inputs' real values, and their product, each over the output's scale.
std::optional<SumRescale> fit_exact_sum(const SumRescale& candidate, Quant a, Quant b, Quant y);
std::optional<ProductRescale> fit_exact_product(const ProductRescale& candidate, Quant a, Quant b,
                                                Quant y);

}  // namespace MRAX

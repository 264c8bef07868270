// The uint8 product of two tensors, of equal shapes or with broadcasting.

#include <variant>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "impl_qopt/qopt_rescale.h"
#include "impl_qopt/qopt_rescale_neon.h"
#include "mrax/mrax_operands.h"
#include "mrax/mrax_sampling.h"

namespace MRAX {
namespace {

// Multiplies codes in integer arithmetic and rescales the product to the output's record. Both
// kernels end in multiply, which fetches the operands, derives the constants from the two input
// records and the output's next one, and lets the kind of constants choose between this 32-bit
// step and the 64-bit one below. Without broadcasting one run covers the tensor; with it, each run
// found in the shapes is one call. The output's record is committed last, so a refusal leaves it
// as it was.
void multiply_codes(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                    const ProductRescale& rescale) {
  const LaneNarrower narrow{WideLanes::all(-rescale.shift)};
  transform_codes(dst, count, [=](auto load) {
    const WideLanes a = WideLanes::widen(load(src_a));
    const WideLanes b = WideLanes::widen(load(src_b));
    // This expands to multiplier * a * b - zero_a * b - zero_b * a + offset. zero_a and zero_b are
    // therefore on the scale of the product here, while the 64-bit step subtracts them from the
    // codes. The lanes are unsigned and may wrap on the way, which does no harm as long as the
    // total fits.
    const WideLanes weight =
        a * WideLanes::all(rescale.multiplier) - WideLanes::all(rescale.zero_a);
    return narrow(weight * b - a * WideLanes::all(rescale.zero_b), WideLanes::all(rescale.offset));
  });
}

// The 64-bit step. Each difference of codes takes 9 bits, so their product is exact in 32.
void multiply_codes(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                    const WideProductRescale& rescale) {
  const int64x2_t offset = vdupq_n_s64(rescale.offset);
  // vshlq_s64 shifts right when its count is negative. It rounds down, so any rounding has to be
  // part of offset.
  const int64x2_t negated_shift = vdupq_n_s64(-rescale.shift);
  const int32x4_t multiplier = vdupq_n_s32(rescale.multiplier);
  transform_codes(dst, count, [=](auto load) {
    // A negative difference wraps: 3 - 10 is held as 2^32 - 7. Times 2 that gives 2^32 - 14, which
    // the signed view in quarter reads as -14.
    const WideLanes a = WideLanes::widen(load(src_a)) - WideLanes::all(rescale.zero_a);
    const WideLanes b = WideLanes::widen(load(src_b)) - WideLanes::all(rescale.zero_b);
    const WideLanes product = a * b;
    const auto quarter = [&](int i) {
      const int32x4_t terms = vreinterpretq_s32_u32(product.part[i]);
      const int64x2_t low = vmlal_s32(offset, vget_low_s32(terms), vget_low_s32(multiplier));
      const int64x2_t high = vmlal_high_s32(offset, terms, multiplier);
      // Each narrowing saturates, so a result of 300 ends as code 255 and one of -5 as code 0.
      return vqmovn_s32(vcombine_s32(vqmovn_s64(vshlq_s64(low, negated_shift)),
                                     vqmovn_s64(vshlq_s64(high, negated_shift))));
    };
    return vqmovun_high_s16(vqmovun_s16(vcombine_s16(quarter(0), quarter(1))),
                            vcombine_s16(quarter(2), quarter(3)));
  });
}

// Of the first two inputs.
int32_t multiply(const TensorList* in, _vtensor_* out, bool broadcast,
                 LogSite site = LogSite::here()) {
  const ListOperandData data = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kQoptNoData, site);
  const _vtensor_& a = *(*in)[0];
  const _vtensor_& b = *(*in)[1];
  const auto rescale = product_rescale(a.quant, b.quant, out->next_quant, broadcast);
  if (!rescale) return report_error(kQoptInvalidArgument, site);
  const auto run = [&, factors = *rescale](size_t from_a, size_t from_b, size_t to, size_t count) {
    std::visit(
        [&](const auto& step) {
          // The variant is resolved once per run, not once per code.
          multiply_codes(data.src[0] + from_a, data.src[1] + from_b, data.dst + to, count, step);
        },
        factors);
  };
  if (broadcast) {
    for_each_broadcast_run(a, b, *out, run);
  } else {
    run(0, 0, 0, tensor_count(out));
  }
  commit_next_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_emul_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                           _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  if (in->size() != 2) {
    MRAX_LOG(kLogError, "input size(%d) != 2", static_cast<int32_t>(in->size()));
    return kQoptInvalidArgument;
  }
  return multiply(in, out, /*broadcast=*/false);
}

int32_t qopt_ops_mul_nhwc(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  if (in->size() < 2) return report_error(kQoptInvalidArgument);
  const _vtensor_* a = (*in)[0];
  const _vtensor_* b = (*in)[1];
  // The pointers are tested before the shapes are compared, because an entry of the list may be
  // null.
  if (a && b && a->shape() == b->shape()) return qopt_ops_emul_nhwc(name, ws, in, out);
  return multiply(in, out, /*broadcast=*/true);
}

}  // namespace MRAX

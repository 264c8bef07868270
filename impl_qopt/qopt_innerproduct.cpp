// The uint8 fully connected layer, through gemmlowp. The weights hold a row per input value, and
// the bias is uint8 in the output's record, added after the product has been saturated.

#include "impl_qopt/qopt_innerproduct.h"

#include <gemmlowp/public/gemmlowp.h>

#include <cmath>
#include <tuple>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "mrax/mrax_neon.h"
#include "mrax/mrax_operands.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

template <typename T>
using Matrix = gemmlowp::MatrixMap<T, gemmlowp::MapOrder::RowMajor>;

// A layer not seen before joins thread group 0. Null when the backend is not registered.
gemmlowp::GemmContext* context_of(backend_registry& registry, const char* layer) {
  const int32_t group = registry.qopt_layer_groups.try_emplace(layer, 0).first->second;
  const auto found = registry.qopt_gemm_contexts.find(group);
  return found == registry.qopt_gemm_contexts.end() ? nullptr : found->second.get();
}

}  // namespace

GemmOutputStage gemm_output_stage(float multiplier, uint8_t output_zero) {
  constexpr int32_t kMinShift = 12;
  constexpr int32_t kMaxShift = 26;
  const auto fixed_at = [=](int32_t shift) -> int64_t {
    return platform::trunc_to<uint32_t>(std::ldexp(multiplier, shift));
  };
  // Whether the top of the output range, with three bits of headroom, fills 31 bits.
  const auto fills_word = [=](int32_t shift, int64_t fixed) {
    constexpr int64_t kLowBits = (int64_t{1} << 29) - 1;
    const int64_t top = ((output_zero + int64_t{UINT8_MAX}) << shift) / fixed;
    return (top & kLowBits) * 8 * fixed > INT32_MAX;
  };
  int32_t shift = kMinShift;
  while (shift < kMaxShift && (fixed_at(shift) == 0 || !fills_word(shift, fixed_at(shift))))
    ++shift;
  const int64_t fixed = fixed_at(shift);
  if (fixed == 0) return {};
  return {static_cast<int32_t>((int64_t{output_zero} << shift) / fixed),
          static_cast<int32_t>(fixed), shift};
}

int32_t qopt_ops_innerproduct_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weight, _vtensor_* bias) {
  if (!enter_kernel(ws)) return 0;
  gemmlowp::GemmContext* context = context_of(*ws->registry, name);
  const uint8_t* weights = u8(weight, LAYOUT_NHWC, kRead);
  const auto [src, dst] = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (!context || !weights || !dst) return report_error(kQoptNoData);

  const GemmOutputStage stage =
      gemm_output_stage(in->quant.scale * weight->quant.scale / out->next_quant.scale,
                        static_cast<uint8_t>(out->next_quant.zep));
  const std::tuple pipeline{gemmlowp::OutputStageQuantizeDownInt32ToUint8Scale{
                                stage.offset, stage.multiplier, stage.shift},
                            gemmlowp::OutputStageSaturatingCastToUint8{}};
  const auto items = static_cast<int>(in->n);
  const auto depth = static_cast<int>(offset_nhwc_n(in, 1));
  const auto outputs = static_cast<int>(out->c);
  Matrix<uint8_t> result(dst, items, outputs);
  gemmlowp::GemmWithOutputPipeline<uint8_t, uint8_t, gemmlowp::DefaultL8R8BitDepthParams>(
      context, Matrix<const uint8_t>(src, items, depth),
      Matrix<const uint8_t>(weights, depth, outputs), &result, -static_cast<int>(in->quant.zep),
      -static_cast<int>(weight->quant.zep), pipeline);

  if (bias != nullptr) bias_add_u8_nhwc(out, bias);
  commit_next_quant(out);
  return 0;
}

}  // namespace MRAX

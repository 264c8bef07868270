// The uint8 power layer, which serves only the exponent 1: y = scale * x + shift.

#include "impl_qopt/qopt_code_table.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "mrax/mrax_operands.h"

namespace MRAX {

int32_t qopt_ops_power_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  if (!enter_kernel(ws)) return 0;
  if (param->power != 1.0f) {
    MRAX_LOG(kLogError, "power(%f) != 1.f", param->power);
    return kQoptNotSupported;
  }
  // Like the float power kernels, it leaves its output in NCHW order.
  const auto [src, dst] = fetch_operands<uint8_t>(in, out, LAYOUT_NCHW);
  if (dst == nullptr) return report_error(kQoptNoData);
  const auto rescale = power_rescale(in->quant, out->next_quant, param->scale, param->shift);
  if (!rescale) return report_error(kQoptInvalidArgument);
  CodeTable(*rescale).apply(src, dst, tensor_count(in));
  commit_next_quant(out);
  return 0;
}

}  // namespace MRAX

// The uint8 ReLU. No convolution of this backend applies an activation, so it always computes.

#include "impl_qopt/qopt_code_table.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "impl_qopt/qopt_rescale_neon.h"
#include "mrax/mrax_operands.h"

namespace MRAX {
namespace {

struct qopt_ops_relu_nhwc_task {
  OperandData<uint8_t> data;
  uint8_t zero;
  const CodeTable* table;  // null when the codes keep their values

  void operator()(TaskRange range) const {
    const uint8_t* src = data.src + range.begin;
    uint8_t* dst = data.dst + range.begin;
    if (table != nullptr) return table->apply(src, dst, range.size());
    if (zero == 0 && src == dst) return;  // no code is below the zero point
    transform_codes(dst, range.size(), [src, floor = vdupq_n_u8(zero)](auto load) {
      return vmaxq_u8(load(src), floor);
    });
  }
};

}  // namespace

int32_t qopt_ops_relu_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  if (in != nullptr) in->storage->activation_done = 0;
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kQoptNoData);
  const auto zero = static_cast<uint8_t>(in->quant.zep);
  std::optional<CodeTable> table;
  // With equal zero points the scales are taken to be equal too.
  if (in->quant.zep != out->next_quant.zep) {
    const auto rescale = requantize_rescale(in->quant, out->next_quant);
    if (!rescale) return report_error(kQoptInvalidArgument);
    table.emplace(*rescale, zero);
  }
  qopt_work_process(ws,
                    split_range(ws->nthread, element_count(in),
                                qopt_ops_relu_nhwc_task{data, zero, table ? &*table : nullptr}));
  commit_next_quant(out);
  return 0;
}

// The only upper bound is the top of the output's range.
int32_t qopt_ops_reluma_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             float /*clip*/) {
  return qopt_ops_relu_nhwc(name, ws, in, out);
}

}  // namespace MRAX

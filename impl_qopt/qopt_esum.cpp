// The uint8 sum of up to eight tensors, each in its own record.

#include <array>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "impl_qopt/qopt_rescale.h"
#include "impl_qopt/qopt_rescale_neon.h"
#include "mrax/mrax_operands.h"

namespace MRAX {
namespace {

// Count is size_t, or an integral constant that keeps every multiplier in a register.
template <typename Count>
struct SumElements {
  std::array<const uint8_t*, kMaxSumInputs> src;
  uint8_t* dst;
  Count inputs;
  SumRescale rescale;

  void operator()(TaskRange range) const {
    with_narrower(rescale.shift, [&](auto narrow) {
      transform_codes(
          dst + range.begin, range.size(), [*this, narrow, first = range.begin](auto load) {
            WideLanes sum = WideLanes::all(0);
            for (size_t i = 0; i < inputs; ++i) {
              sum = sum +
                    WideLanes::widen(load(src[i] + first)) * WideLanes::all(rescale.multipliers[i]);
            }
            return narrow(sum, WideLanes::all(rescale.offset));
          });
    });
  }
};

using qopt_ops_esum_2_nhwc_task = SumElements<std::integral_constant<size_t, 2>>;

// Completes `task`, which has its input count, and hands it to `launch`.
template <typename SumTask, typename Launch>
int32_t run_sum(const TensorList* in, _vtensor_* out, SumTask task, Launch launch,
                LogSite site = LogSite::here()) {
  std::array<Quant, kMaxSumInputs> records{};
  for (size_t i = 0; i < in->size(); ++i) {
    task.src[i] = u8((*in)[i], LAYOUT_NHWC, kRead);
    if (task.src[i] == nullptr) return report_error(kQoptNoData, site);
    records[i] = (*in)[i]->quant;
  }
  task.dst = u8(out, LAYOUT_NHWC, kOverwrite);
  if (task.dst == nullptr) return report_error(kQoptNoData, site);
  const auto rescale = sum_rescale(std::span(records).first(in->size()), out->next_quant);
  if (!rescale) return report_error(kQoptInvalidArgument, site);
  task.rescale = *rescale;
  launch(task, element_count(out));
  commit_next_quant(out);
  return 0;
}

int32_t qopt_ops_esum_2_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                             _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  return run_sum(in, out, qopt_ops_esum_2_nhwc_task{}, [ws](const auto& task, int32_t count) {
    qopt_work_process(ws, split_range(ws->nthread, count, task));
  });
}

}  // namespace

int32_t qopt_ops_esum_nhwc(const char* name, _workspace_* ws, const TensorList* in,
                           _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  if (in->size() == 2) return qopt_ops_esum_2_nhwc(name, ws, in, out);
  if (in->size() > kMaxSumInputs) {
    MRAX_LOG(kLogError, "num is too large, %d", static_cast<int32_t>(in->size()));
    return kQoptInvalidArgument;
  }
  return run_sum(in, out, SumElements<size_t>{.inputs = in->size()},
                 [](const auto& task, int32_t count) {
                   task({0, count});
                 });
}

}  // namespace MRAX

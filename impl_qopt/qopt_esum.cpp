// The uint8 sum of up to eight tensors, each in its own record.

#include <algorithm>
#include <array>
#include <span>
#include <variant>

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

// A sum of more than two inputs, whose combinations of codes are too many to check a rescale
// against, or of two that no rescale gives to the nearest code, worked in double precision as the
// real sum is defined: value = sum of scale * (code - zero point) in input order, and code =
// floor(value / output scale + zero point + 0.5). A term has at most 33 significant bits, so the
// sum is exact where the scales lie within 2^17 of each other.
struct RealSumElements {
  std::array<const uint8_t*, kMaxSumInputs> src;
  uint8_t* dst;
  size_t inputs;
  std::array<Quant, kMaxSumInputs> records;
  Quant output;

  void operator()(TaskRange range) const {
    transform_codes(dst + range.begin, range.size(), [this, first = range.begin](auto load) {
      std::array<float64x2_t, kCodesPerVector / 2> sum{};
      for (size_t i = 0; i < inputs; ++i) {
        const WideLanes x = WideLanes::widen(load(src[i] + first));
        const float64x2_t scale = vdupq_n_f64(records[i].scale);
        const float64x2_t zero = vdupq_n_f64(records[i].zero);
        const auto add = [&](float64x2_t& to, uint64x2_t codes) {
          to = vaddq_f64(to, vmulq_f64(scale, vsubq_f64(vcvtq_f64_u64(codes), zero)));
        };
        for (size_t p = 0; p < 4; ++p) {
          add(sum[2 * p], vmovl_u32(vget_low_u32(x.part[p])));
          add(sum[2 * p + 1], vmovl_high_u32(x.part[p]));
        }
      }
      const auto code = [this](float64x2_t value) {
        const float64x2_t scaled =
            vaddq_f64(vdivq_f64(value, vdupq_n_f64(output.scale)), vdupq_n_f64(output.zero));
        const float64x2_t floor = vrndmq_f64(vaddq_f64(scaled, vdupq_n_f64(0.5)));
        return vmovn_u64(
            vcvtq_u64_f64(vminq_f64(vmaxq_f64(floor, vdupq_n_f64(0.0)), vdupq_n_f64(UINT8_MAX))));
      };
      const auto quarter = [&](size_t p) {
        return vmovn_u32(vcombine_u32(code(sum[p]), code(sum[p + 1])));
      };
      const auto half = [&](size_t p) { return vcombine_u16(quarter(p), quarter(p + 2)); };
      return vcombine_u8(vmovn_u16(half(0)), vmovn_u16(half(4)));
    });
  }
};

// The task's rescale, for the output's record; false when there is none.
template <typename Count>
bool prepare(SumElements<Count>& task, std::span<const Quant> records, Quant y) {
  const auto rescale = sum_rescale(records, y);
  if (rescale) task.rescale = *rescale;
  return rescale.has_value();
}

// Refuses the records that the rescale refuses.
bool prepare(RealSumElements& task, std::span<const Quant> records, Quant y) {
  if (!sum_rescale(records, y)) return false;
  std::ranges::copy(records, task.records.begin());
  task.output = y;
  return true;
}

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
  if (!prepare(task, std::span(records).first(in->size()), out->next_quant))
    return report_error(kQoptInvalidArgument, site);
  launch(task, element_count(out));
  commit_next_quant(out);
  return 0;
}

// A sum of two: the fixed-point step where a triple gives every pair of codes to the nearest, else
// the real sum. `run_sum` fills `src` and `dst`, and `prepare` then chooses the step.
struct SumOfTwo {
  std::array<const uint8_t*, kMaxSumInputs> src;
  uint8_t* dst;
  std::variant<qopt_ops_esum_2_nhwc_task, RealSumElements> step;

  void operator()(TaskRange range) const {
    std::visit([range](const auto& chosen) { chosen(range); }, step);
  }
};

bool prepare(SumOfTwo& task, std::span<const Quant> records, Quant y) {
  const auto rescale = sum_rescale(records, y);
  if (!rescale) return false;
  if (rescale->exact) {
    task.step = qopt_ops_esum_2_nhwc_task{.src = task.src, .dst = task.dst, .rescale = *rescale};
    return true;
  }
  RealSumElements real{.src = task.src, .dst = task.dst, .inputs = records.size(), .output = y};
  std::ranges::copy(records, real.records.begin());
  task.step = real;
  return true;
}

int32_t qopt_ops_esum_2_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                             _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  return run_sum(in, out, SumOfTwo{}, [ws](const auto& task, int32_t count) {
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
  const auto here = [](const auto& task, int32_t count) { task({0, count}); };
  if (in->size() > 2) return run_sum(in, out, RealSumElements{.inputs = in->size()}, here);
  return run_sum(in, out, SumElements<size_t>{.inputs = in->size()}, here);
}

}  // namespace MRAX

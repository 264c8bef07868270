// uint8 pooling, and the unpooling that undoes a max pooling by its index tensor.

#include <algorithm>
#include <optional>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "impl_qopt/qopt_rescale.h"
#include "impl_qopt/qopt_rescale_neon.h"
#include "mrax/mrax_neon.h"
#include "mrax/mrax_pooling.h"
#include "mrax/mrax_sampling.h"

namespace MRAX {
namespace {

using qopt_ops_maxpooling_nhwc_task = MaxPoolRows<uint8_t>;

// The positions of a window that lie in the padded input, which the average counts.
int32_t counted_taps(const WindowAxis& axis, int32_t position, int32_t pad_after) {
  // With input 4, kernel 3 and pad_after 1, a window at origin 3 counts 4 + 1 - 3 = 2 positions.
  // At origin -1 the difference is 6 and is cut to 3, so padding in front counts too. The inner
  // max keeps the upper bound from falling below 0, for which std::clamp is undefined.
  return std::clamp(axis.input + pad_after - axis.origin(position), 0, std::max(axis.kernel, 0));
}

// `src` is the first input pixel of a window of `rows` x `columns`.
// ((sum + offset) * multiplier) >> shift, the product in 64 bits (average_rescale).
struct Divider {
  uint32x2_t multiplier;
  // Negated because vshlq_u64 shifts right on a negative count.
  int64x2_t negated_shift;
  WideLanes offset;

  explicit Divider(const Rescale& divide)
      : multiplier(vdup_n_u32(static_cast<uint32_t>(divide.multiplier))),
        negated_shift(vdupq_n_s64(-divide.shift)),
        offset(WideLanes::all(divide.offset)) {}

  // A sum of codes has no sign, so unsigned steps serve throughout. To illustrate with offset 1,
  // multiplier 21846 and shift 16, which divide by 3: a sum of 10 gives 11 * 21846 >> 16 = 3, and
  // a sum of 11 gives 12 * 21846 >> 16 = 4.
  uint8x16_t operator()(const WideLanes& sum) const {
    const WideLanes total = sum + offset;
    const auto quotient = [this](uint32x4_t lanes) {
      const uint64x2_t low = vshlq_u64(vmull_u32(vget_low_u32(lanes), multiplier), negated_shift);
      const uint64x2_t high = vshlq_u64(vmull_u32(vget_high_u32(lanes), multiplier), negated_shift);
      // vmovn_u64 drops the upper half without saturating, so a quotient has to fit 32 bits. The
      // narrowings to 16 and 8 bits do saturate.
      return vqmovn_u32(vcombine_u32(vmovn_u64(low), vmovn_u64(high)));
    };
    const uint16x8_t first = vcombine_u16(quotient(total.part[0]), quotient(total.part[1]));
    const uint16x8_t second = vcombine_u16(quotient(total.part[2]), quotient(total.part[3]));
    return vcombine_u8(vqmovn_u16(first), vqmovn_u16(second));
  }
};

void average_pixel(const uint8_t* src, const tensor_shape& in, size_t rows, size_t columns,
                   const Rescale& divide, uint8_t* dst) {
  const Divider quotient(divide);
  // Channels are the outer loop: a block of codes is summed over the whole window and divided
  // once, so no buffer of partial sums is needed.
  transform_codes(dst, in.c, [=](auto load) {
    WideLanes sum = WideLanes::all(0);
    for (size_t y = 0; y < rows; ++y) {
      for (size_t x = 0; x < columns; ++x)
        sum = sum + WideLanes::widen(load(src + (y * in.w + x) * in.c));
    }
    return quotient(sum);
  });
}

void average_item(const uint8_t* src, const tensor_shape& in, uint8_t* dst, const _vtensor_& out,
                  const pool_param& param) {
  const auto [down, across] = make_windows(in, out, param);
  for (int32_t y = 0; y < down.output; ++y) {
    const WindowTaps rows = down.taps(y);
    for (int32_t x = 0; x < across.output; ++x, dst += out.c) {
      const WindowTaps columns = across.taps(x);
      // The divisor counts padding, while the sum below covers just the taps inside the input. A 3
      // x 3 window on a corner with padding 1 sums 4 codes; if each is 90, the result is 360 / 9 =
      // 40.
      const int32_t count =
          counted_taps(down, y, param.pad_bottom) * counted_taps(across, x, param.pad_right);
      // A window beyond the padded input has nothing to average, and 0 cannot be a divisor. Its
      // pixel takes the code zep of the record about to be committed.
      if (count < 1) {
        std::fill_n(dst, in.c, static_cast<uint8_t>(out.next_quant.zep));
      } else {
        // The item index is 0 because src already points at the current item.
        average_pixel(src + offset_nhwc_nhw(&in, 0, rows.source, columns.source), in, rows.count,
                      columns.count, average_rescale(count), dst);
      }
    }
  }
}

}  // namespace

int32_t qopt_ops_maxpooling_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                 _vtensor_* out, _vtensor_* index, const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kQoptNoData);
  std::optional<Rescale> rescale;
  // Equal records need no rescaling. Otherwise the constants are derived before pooling starts, so
  // that a refusal comes before any code is written.
  if (Quant(in->quant) != Quant(out->next_quant)) {
    rescale = requantize_rescale(in->quant, out->next_quant);
    if (!rescale) return report_error(kQoptInvalidArgument);
  }
  for_each_pool_item(
      data, index, *in, *out, *param, [ws](const qopt_ops_maxpooling_nhwc_task& task) {
        // The work is split by output rows. The call returns when the tasks are done, which the
        // rescaling below relies on.
        qopt_work_process(ws, split_range(ws->nthread, task.windows.rows.output, task));
      });
  // Pooling leaves input codes in dst, and they are rescaled in place.
  if (rescale)
    requantize_u8(data.dst, data.dst, element_count(out), rescale->multiplier, rescale->offset,
                  rescale->shift);
  commit_next_quant(out);
  return 0;
}

// Averages the codes themselves, so both tensors must have the same record. Padding counts as code
// 0.
int32_t qopt_ops_avgpooling_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                 _vtensor_* out, pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  // The padding behind is raised to at least the padding in front, in the caller's own struct:
  // pad_top 1 with pad_bottom 0 becomes 1 and 1. counted_taps then works with the raised values.
  param->pad_bottom = std::max(param->pad_bottom, param->pad_top);
  param->pad_right = std::max(param->pad_right, param->pad_left);
  // No window counts more than kernel_h * kernel_w positions, so this one test bounds each count
  // given to average_rescale. The product is taken in 64 bits so that it cannot overflow.
  if (int64_t{param->kernel_h} * param->kernel_w > kMaxAverageCount)
    return report_error(kQoptInvalidArgument);
  const OperandData data = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kQoptNoData);
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    average_item(data.src + from, *in, data.dst + to, *out, *param);
  });
  commit_next_quant(out);
  return 0;
}

int32_t qopt_ops_upsampling_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                 _vtensor_* out, _vtensor_* index) {
  if (!enter_kernel(ws)) return 0;
  const float* positions = f32(index, LAYOUT_NHWC_INDEX, kRead);
  if (positions == nullptr) return report_error(kQoptNoData);
  const OperandData data = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kQoptNoData);
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    // The same offset serves codes and positions, so the index tensor must hold a value for each
    // input code.
    unpool(data.src + from, positions + from, offset_nhwc_n(in, 1), data.dst + to,
           offset_nhwc_n(out, 1), static_cast<uint8_t>(out->next_quant.zep));
  });
  commit_next_quant(out);
  return 0;
}

}  // namespace MRAX

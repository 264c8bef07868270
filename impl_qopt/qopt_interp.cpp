// uint8 bilinear resize, with weights in steps of 1/256 and a truncated result. Of the flags it
// reads only `align_corners`.

#include <optional>
#include <utility>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "impl_qopt/qopt_rescale.h"
#include "mrax/mrax_common_ops.h"
#include "mrax/mrax_neon.h"
#include "mrax/mrax_operands.h"
#include "mrax/mrax_sampling.h"
#include "mrax/mrax_transfer.h"
#include "platform/neon.h"

namespace MRAX {
namespace {

// Each of the two blending passes scales by 256, so a finished sum carries a factor of 65536,
// which the shift by 16 in `blend_rows` removes.
constexpr uint16_t kWholeWeight = 256;

struct Weights {
  uint16_t first;
  uint16_t second;

  // `second` is set first and `first` takes the remainder, so the two always add up to 256 despite
  // the truncation. A fraction of 0.3 gives 76.8, hence 76 and 180. `first` is set in the body
  // because it is declared earlier and an initialiser for it would run before `second` has a
  // value.
  explicit Weights(const BilinearTaps& taps)
      : second(platform::trunc_to<uint16_t>(taps.fraction * kWholeWeight)) {
    first = kWholeWeight - second;
  }
};

// The horizontal pass keeps the factor of 256. The largest result is 255 * 256 = 65280, which
// still fits in 16 bits. Pixels with fewer than 8 channels go entirely through the scalar loop.
void blend_pixels(const uint8_t* a, const uint8_t* b, Weights weights, uint16_t* dst,
                  size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint16x8_t part = vmulq_n_u16(vmovl_u8(vld1_u8(a + i)), weights.first);
    vst1q_u16(dst + i, vmlaq_n_u16(part, vmovl_u8(vld1_u8(b + i)), weights.second));
  }
  for (; i < count; ++i) dst[i] = a[i] * weights.first + b[i] * weights.second;
}

// The vertical pass needs 32 bits, as its sum can reach 65280 * 256. Codes 100 and 200 arrive as
// 25600 and 51200; weights 180 and 76 give 8499200, and the shift leaves 129.
void blend_rows(const uint16_t* a, const uint16_t* b, Weights weights, uint8_t* dst, size_t count) {
  const auto four = [=](size_t i) {
    const uint32x4_t part = vmull_n_u16(vld1_u16(a + i), weights.first);
    return vshrn_n_u32(vmlal_n_u16(part, vld1_u16(b + i), weights.second), 16);
  };
  size_t i = 0;
  for (; i + 8 <= count; i += 8) vst1_u8(dst + i, vmovn_u16(vcombine_u16(four(i), four(i + 4))));
  for (; i < count; ++i) dst[i] = (a[i] * weights.first + b[i] * weights.second) >> 16;
}

struct qopt_ops_interp_nhwc_task {
  const uint8_t* src;
  uint8_t* dst;
  uint16_t* row_buffers;  // two for each task
  tensor_shape in;
  tensor_shape out;
  bool align_corners;
  std::optional<Rescale> rescale;

  void resize_row(int32_t y, uint16_t* target) const {
    const float scale = resize_scale(in.w, out.w, align_corners);
    for (uint32_t x = 0; x < out.w; ++x, target += in.c) {
      const BilinearTaps taps = bilinear_taps(scale * static_cast<float>(x), in.w);
      blend_pixels(src + offset_nhwc_nhw(&in, 0, y, taps.first),
                   src + offset_nhwc_nhw(&in, 0, y, taps.second), Weights(taps), target, in.c);
    }
  }

  // Keeps the last two resized input rows and computes a new one only when the taps move. If rows
  // 3 and 4 are held and 4 and 5 are needed, the swap makes row 4 the upper one and only row 5 is
  // resized.
  void operator()(TaskRange rows) const {
    const float scale = resize_scale(in.h, out.h, align_corners);
    const size_t size = size_t{out.w} * in.c;
    // Each task owns two consecutive rows, so tasks never share a buffer. With a row size of 300,
    // task 2 has its rows at 1200 and 1500. The buffer is sized for nthread tasks, so the index
    // must stay below that.
    uint16_t* upper = row_buffers + 2 * size * rows.index;
    uint16_t* lower = upper + size;
    // No input row has number -1, so the first output row of a range fills both buffers.
    BilinearTaps held{-1, -1};
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      const BilinearTaps taps = bilinear_taps(scale * static_cast<float>(y), in.h);
      if (taps.first != held.first) {
        std::swap(upper, lower);
        if (taps.first != held.second) resize_row(taps.first, upper);
        resize_row(taps.second, lower);
        held = taps;
      }
      uint8_t* row = dst + y * size;
      blend_rows(upper, lower, Weights(taps), row, size);
      // The blend is done in the input's record, and the finished row is then converted in place.
      if (rescale)
        requantize_u8(row, row, static_cast<int32_t>(size), rescale->multiplier, rescale->offset,
                      rescale->shift);
    }
  }
};

}  // namespace

int32_t qopt_ops_interp_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  if (!enter_kernel(ws)) return 0;
  if (in && out && in->h == out->h && in->w == out->w) {
    copy_tensor(in, out);
    return 0;
  }
  const OperandData data = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kQoptNoData);
  std::optional<Rescale> rescale;
  // Equal records need no conversion, so `rescale` stays empty and the tasks skip that step.
  if (Quant(in->quant) != Quant(out->next_quant)) {
    rescale = resize_rescale(in->quant, out->next_quant);
    if (!rescale) return report_error(kQoptInvalidArgument);
  }
  // One allocation serves all batch items, which are resized one after another.
  const Scratch<uint16_t> row_buffers(ws, size_t{2} * ws->nthread * out->w * in->c);
  if (!row_buffers) return report_error(kQoptNoData);
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    const qopt_ops_interp_nhwc_task task{data.src + from, data.dst + to, row_buffers.data(),
                                         in->shape(),     out->shape(),  param->align_corners != 0,
                                         rescale};
    qopt_work_process(ws, split_range(ws->nthread, static_cast<int32_t>(out->h), task));
  });
  // Comes last, so the error returns above leave the output's record uncommitted.
  commit_next_quant(out);
  return 0;
}

}  // namespace MRAX

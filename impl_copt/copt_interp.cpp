// Float bilinear resize.

#include <algorithm>
#include <optional>

#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_common_ops.h"
#include "mrax/mrax_sampling.h"

namespace MRAX {
namespace {

// Maps an output index along one axis to two input neighbours and the blend fraction between them.
// Height and width each get their own.
struct ResizeAxis {
  uint32_t input;
  // The input distance covered by one output step; align_corners has its effect here and nowhere
  // else.
  float scale;
  bool half_pixel;

  ResizeAxis(uint32_t in, uint32_t out, const interp_param& param)
      : input(in),
        scale(resize_scale(in, out, param.align_corners != 0)),
        half_pixel(param.half_pixel_centers != 0) {}

  BilinearTaps taps(uint32_t output) const {
    // Pixel centres lie at +0.5. With scale 0.5, output 3 maps to 3.5 * 0.5 - 0.5 = 1.25, a
    // quarter of the way from input 1 to 2. Output 0 would land at -0.25, before the first pixel,
    // so it is raised to 0.
    const float position = half_pixel
                               ? static_cast<float>(std::max((output + 0.5) * scale - 0.5, 0.0))
                               : scale * static_cast<float>(output);
    return bilinear_taps(position, input);
  }
};

// Resizes the two source rows horizontally, keeps them while they serve, and blends them.
struct copt_ops_interp_nhwc_task {
  const float* src;
  float* dst;
  // Each pair holds 2 * out_width * channels floats and is picked by the task's index, so tasks
  // never write to each other's rows.
  float* row_buffers;  // two for each task
  ResizeAxis down;
  ResizeAxis across;
  size_t channels;
  size_t out_width;

  void resize_row(int32_t y, float* target) const {
    const float* row = src + y * size_t{across.input} * channels;
    // Without half-pixel centres the position is a running sum, rounding errors included.
    float position = 0.0f;
    // resize_plane multiplies scale by x instead, so the two layouts can differ slightly. With
    // half-pixel centres the sum still advances but is not used.
    for (uint32_t x = 0; x < out_width; ++x, position += across.scale) {  // NOLINT(cert-flp30-c)
      const BilinearTaps taps =
          across.half_pixel ? across.taps(x) : bilinear_taps(position, across.input);
      // All channels of a pixel share one fraction, so they are blended together as a + fraction *
      // (b - a): 10 and 20 at 0.25 give 12.5.
      transform_floats(target + x * channels, channels, [&](auto load) {
        const float32x4_t a = load(row + taps.first * channels);
        return add_product(a, vdupq_n_f32(taps.fraction),
                           vsubq_f32(load(row + taps.second * channels), a));
      });
    }
  }

  void operator()(TaskRange rows) const {
    const size_t size = out_width * channels;
    // With 100 output pixels of three channels, size is 300, so task 1 has its upper row at 600
    // and its lower at 900.
    float* upper = row_buffers + 2 * size * rows.index;
    float* lower = upper + size;
    // Matches no source row, so the first pass always fills both buffers.
    int32_t held = -1;
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      const BilinearTaps taps = down.taps(y);
      // Records the new upper row and compares it with the old one. Only `first` is tested, which
      // relies on `second` following from it. Enlarging by two without half-pixel centres, output
      // rows 2 and 3 sit at 1.0 and 1.5 and share their buffers; when `first` moves on, both are
      // resized again.
      if (std::exchange(held, taps.first) != taps.first) {
        resize_row(taps.first, upper);
        resize_row(taps.second, lower);
      }
      transform_floats(dst + y * size, size, [=](auto load) {
        return add_product(vmulq_n_f32(load(upper), 1.0f - taps.fraction),
                           vdupq_n_f32(taps.fraction), load(lower));
      });
    }
  }
};

// Handles one channel of one item without vectors. The output is written through a running
// pointer, so its rows must be contiguous.
void resize_plane(const float* src, float* dst, const ResizeAxis& down, const ResizeAxis& across,
                  const tensor_shape& out) {
  const auto blend = [](float a, float b, float fraction) {
    return (1.0f - fraction) * a + fraction * b;
  };
  for (uint32_t y = 0; y < out.h; ++y) {
    const BilinearTaps rows = down.taps(y);
    for (uint32_t x = 0; x < out.w; ++x) {
      const BilinearTaps columns = across.taps(x);
      // Blends along a source row first; the two results are then blended vertically. Rows 0, 10
      // and 20, 30 with column fraction 0.5 and row fraction 0.25 give 5 and 25, then 10.
      const auto along = [&](size_t row) {
        const float* values = src + row * across.input;
        return blend(values[columns.first], values[columns.second], columns.fraction);
      };
      *dst++ = blend(along(rows.first), along(rows.second), rows.fraction);
    }
  }
}

// The prologue and the cases that need no interpolation; gives the result when that was all.
std::optional<int32_t> finish_without_blending(const char* name, _workspace_* ws, _vtensor_* in,
                                               _vtensor_* out, const interp_param* param,
                                               LogSite site = LogSite::here()) {
  // A result of 0 still ends the calling kernel, because callers test whether the optional holds a
  // value, not what it is. Only nullopt lets them go on to blend.
  if (!enter_kernel(ws)) return 0;
  if (in == nullptr || out == nullptr) return report_error(kCoptNoData, site);
  // Tested before `nearest`, so equal sizes are copied whatever the other parameters say.
  if (in->h == out->h && in->w == out->w) {
    copy_tensor(in, out);
    return 0;
  }
  if (param->nearest != 0) return common_ops_resize_nearest_f_nhwc(name, ws, in, out, param);
  return std::nullopt;
}

}  // namespace

int32_t copt_ops_interp_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  if (const auto result = finish_without_blending(name, ws, in, out, param)) return *result;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  for_each_plane_pair(*in, *out, [&](size_t from, size_t to) {
    resize_plane(data.src + from, data.dst + to, {in->h, out->h, *param}, {in->w, out->w, *param},
                 *out);
  });
  return 0;
}

int32_t copt_ops_interp_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  if (const auto result = finish_without_blending(name, ws, in, out, param)) return *result;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  // Two rows for each thread, since the rows are split by nthread; batch items reuse them in turn.
  // Leading with size_t keeps the product from being computed in 32 bits on 64-bit targets.
  const Scratch<float> row_buffers(ws, size_t{2} * ws->nthread * out->w * in->c);
  if (!row_buffers) return report_error(kCoptNoData);
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    const copt_ops_interp_nhwc_task task{data.src + from,
                                         data.dst + to,
                                         row_buffers.data(),
                                         {in->h, out->h, *param},
                                         {in->w, out->w, *param},
                                         in->c,
                                         out->w};
    // Tasks share no buffers, so two neighbours may each resize the same source row where their
    // ranges meet.
    execute_tasks(ws, split_range(ws->nthread, static_cast<int32_t>(out->h), task));
  });
  return 0;
}

}  // namespace MRAX

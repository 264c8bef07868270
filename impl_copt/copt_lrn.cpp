// Float local response normalisation across channels. Alone among the kernels it neither counts its
// call nor skips a dry run.

#include <algorithm>
#include <cmath>

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// The channels of one pixel, which lie `stride` apart.
void normalise_pixel(const float* src, float* dst, ptrdiff_t channels, ptrdiff_t stride,
                     const lrn_param& param) {
  // A size of 5 gives 2, so the window spans channels c - 2 to c + 2.
  const ptrdiff_t half = (param.local_size - 1) / 2;
  const auto size = static_cast<float>(param.local_size);
  for (ptrdiff_t c = 0; c < channels; ++c) {
    float squares = 0.0f;
    // The window is clipped at both ends: with size 5, channel 0 sums channels 0 to 2.
    for (ptrdiff_t j = std::max<ptrdiff_t>(c - half, 0); j < std::min(c + half + 1, channels);
         ++j) {
      squares += src[j * stride] * src[j * stride];
    }
    // Apart from rounding, the size cancels out: k 1, alpha 0.5, size 5 and squares 2 give 1 + 2.5
    // * 2 / 5 = 2. Simplifying it could change the last bits.
    const float s = param.k + ((param.alpha * size) * squares) / size;
    // The square roots give s^-0.75 without a call to pow: for s = 16, 16 * 4 = 64 and sqrt(1 /
    // 64) = 1/8.
    const float factor =
        param.beta == 0.75f ? std::sqrt(1.0f / (s * std::sqrt(s))) : 1.0f / std::pow(s, param.beta);
    // Later channels read this source value again, so `dst` must not overwrite `src`.
    dst[c * stride] = src[c * stride] * factor;
  }
}

int32_t normalise(_vtensor_* in, _vtensor_* out, const lrn_param& param, uint32_t layout,
                  LogSite site = LogSite::here()) {
  // An empty batch succeeds before `local_size` is even checked.
  if (in != nullptr && in->n == 0) return 0;
  if (param.local_size < 1) return report_error(kCoptInvalidArgument, site);
  const OperandData data = fetch_operands<float>(in, out, layout, kRead);
  if (data.dst == nullptr) return report_error(kCoptNoData, site);
  const ptrdiff_t pixels = tensor_plane_size(in);
  // In NCHW a pixel's channels lie a whole plane apart, in NHWC side by side.
  const ptrdiff_t pixel_step = layout == LAYOUT_NHWC ? in->c : 1;
  const ptrdiff_t channel_step = layout == LAYOUT_NHWC ? 1 : pixels;
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    for (ptrdiff_t p = 0; p < pixels; ++p) {
      normalise_pixel(data.src + from + p * pixel_step, data.dst + to + p * pixel_step, in->c,
                      channel_step, param);
    }
  });
  return 0;
}

}  // namespace

int32_t copt_ops_lrn_nchw(const char* /*name*/, _workspace_* /*ws*/, _vtensor_* in, _vtensor_* out,
                          const lrn_param* param) {
  return normalise(in, out, *param, LAYOUT_NCHW);
}

int32_t copt_ops_lrn_nhwc(const char* /*name*/, _workspace_* /*ws*/, _vtensor_* in, _vtensor_* out,
                          const lrn_param* param) {
  return normalise(in, out, *param, LAYOUT_NHWC);
}

}  // namespace MRAX

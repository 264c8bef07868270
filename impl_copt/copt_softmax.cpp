// Float softmax over the channels of each pixel.

#include <algorithm>

#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_softmax.h"

namespace MRAX {

int32_t copt_ops_softmax_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  float* data = fetch_copy(in, out, LAYOUT_NCHW);
  if (data == nullptr) return report_error(kCoptNoData);
  const size_t pixels = tensor_plane_size(out);
  const GuardedArray<float> maxima = make_guarded<float>(pixels);
  if (!maxima) return report_error(kCoptNoData);
  for (uint32_t n = 0; n < out->n; ++n) {
    float* item = data + offset_nchw_n(out, n);
    transform_floats(maxima.get(), pixels, [=](auto load) {
      float32x4_t largest = load(item);
      for (size_t c = 1; c < out->c; ++c) largest = vmaxq_f32(largest, load(item + c * pixels));
      return largest;
    });
    for (size_t p = 0; p < pixels; ++p)
      softmax_values(item + p, item + p, out->c, pixels, maxima[p]);
  }
  return 0;
}

int32_t copt_ops_softmax_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  float* data = fetch_copy(in, out, LAYOUT_NHWC);
  if (data == nullptr) return report_error(kCoptNoData);
  softmax_pixels(data, data, pixel_count(out), out->c);
  return 0;
}

}  // namespace MRAX

// The float fully connected layer. The NCHW kernel's weights hold a row per output; the NHWC
// kernel's hold a row per input value, and it keeps their transpose with the weight tensor.

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// Returns 0 once the tensor's cache holds the transpose.
int32_t cache_transpose(_vtensor_* weight, LogSite site = LogSite::here()) {
  if (weight != nullptr && weight->storage->cache != nullptr) return 0;
  const float* src = f32(weight, LAYOUT_NHWC, kRead);
  if (src == nullptr) return report_error(kCoptNoData, site);
  GuardedArray<float> transpose = make_guarded<float>(tensor_count(weight), site);
  if (!transpose) {
    MRAX_LOG_AT(site, kLogError, "Malloc failed for data_f32_trans");
    return kCoptOutOfMemory;
  }
  for (size_t i = 0; i < weight->w; ++i) {
    for (size_t j = 0; j < weight->h; ++j) transpose[i * weight->h + j] = src[j * weight->w + i];
  }
  weight->storage->cache = transpose.release();
  return 0;
}

int32_t multiply(_vtensor_* in, _vtensor_* out, const float* rows, _vtensor_* bias, uint32_t layout,
                 LogSite site = LogSite::here()) {
  const OperandData data = fetch_operands<float>(in, out, layout);
  const float* offsets = f32(bias, layout, kRead);
  if (!data.dst || !rows || (bias && !offsets)) return report_error(kCoptNoData, site);
  const size_t depth = offset_nchw_n(in, 1);
  for (size_t n = 0; n < in->n; ++n) {
    for (size_t m = 0; m < out->c; ++m) {
      float sum = offsets ? offsets[m] : 0.0f;
      for (size_t j = 0; j < depth; ++j) sum += data.src[n * depth + j] * rows[m * depth + j];
      data.dst[n * out->c + m] = sum;
    }
  }
  return 0;
}

}  // namespace

int32_t copt_ops_innerproduct_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                   _vtensor_* out, _vtensor_* weight, _vtensor_* bias) {
  if (!enter_kernel(ws)) return 0;
  return multiply(in, out, f32(weight, LAYOUT_NCHW, kRead), bias, LAYOUT_NCHW);
}

int32_t copt_ops_innerproduct_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                   _vtensor_* out, _vtensor_* weight, _vtensor_* bias) {
  if (const int32_t failure = cache_transpose(weight)) return failure;
  if (!enter_kernel(ws)) return 0;
  return multiply(in, out, static_cast<const float*>(weight->storage->cache), bias, LAYOUT_NHWC);
}

}  // namespace MRAX

// Float PReLU and power, and the activations that the engine's shared kernels compute.

#include <cmath>

#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_common_ops.h"

namespace MRAX {
namespace {

// One of the two terms is zero for any number, so no comparison or mask is needed: with slope
// 0.25, x = -2 gives 0 + 0.25 * -2 = -0.5, and x = 3 gives 3.
float32x4_t prelu(float32x4_t x, float32x4_t slope) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  return add_product(vmaxq_f32(x, zero), slope, vminq_f32(x, zero));
}

// The tolerance absorbs rounding in a stored parameter: 1.0000005 counts as one, 1.00001 does not.
bool is_nearly_one(float value) { return std::fabs(value - 1.0f) < 1e-6; }

// Computes (shift + scale * x) ^ power over one range of elements, in two passes. Ranges that do
// not overlap can run on different threads, as each task writes within its own and holds its own
// copy of the parameters.
struct copt_ops_power_tensor_task {
  const float* src;
  float* dst;
  power_param param;

  void operator()(TaskRange range) const {
    const float32x4_t scale = vdupq_n_f32(is_nearly_one(param.scale) ? 1.0f : param.scale);
    const float32x4_t shift = vdupq_n_f32(param.shift);
    // The captured pointer stays at the start of the range; load adds the current position to it.
    transform_floats(dst + range.begin, range.size(), [=, x = src + range.begin](auto load) {
      return add_product(shift, load(x), scale);
    });
    // The second pass works in place on what the first left in dst. With scale 2, shift 1 and
    // power 2, x = 3 becomes 7 and then 49. A power of about one skips the scalar std::pow calls;
    // otherwise a negative base with a fractional power gives NaN.
    if (is_nearly_one(param.power)) return;
    for (int32_t i = range.begin; i < range.end; ++i) dst[i] = std::pow(dst[i], param.power);
  }
};

// Both backends leave the result in NCHW order.
int32_t copt_ops_power_tensor(_workspace_* ws, _vtensor_* in, _vtensor_* out,
                              const power_param* param) {
  // Returning here counts as success, and no tensor has been touched yet.
  if (!enter_kernel(ws)) return 0;
  const auto [src, dst] = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  if (dst == nullptr) return report_error(kCoptNoData);
  execute_tasks(ws, split_range(ws->nthread, element_count(out),
                                copt_ops_power_tensor_task{src, dst, *param}));
  return 0;
}

}  // namespace

int32_t copt_ops_prelu_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slopes) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  const float* slope = f32(slopes, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr || slope == nullptr) return report_error(kCoptNoData);
  // All values of a plane belong to one channel, so load(slope) yields that channel's slope for
  // all four lanes.
  transform_planes(data.src, data.dst, *out,
                   [=](float32x4_t x, auto load) { return prelu(x, load(slope)); });
  return 0;
}

int32_t copt_ops_prelu_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slopes) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  const float* slope = f32(slopes, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr || slope == nullptr) return report_error(kCoptNoData);
  // Counts the pixels of the whole batch: two items of 4 x 5 give 40. Each pixel is a run of c
  // neighbouring channels, so the slopes are read from their start again for each one; with 3
  // channels, pixel 7 begins at float 21.
  const size_t pixels = size_t{out->n} * tensor_plane_size(in);
  for (size_t p = 0; p < pixels; ++p) {
    transform_floats(data.dst + p * out->c, out->c, [slope, x = data.src + p * in->c](auto load) {
      return prelu(load(x), load(slope));
    });
  }
  return 0;
}

int32_t copt_ops_power_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  return copt_ops_power_tensor(ws, in, out, param);
}

// Power treats each value by itself, so the order of the elements does not affect the arithmetic
// and both layouts can share one kernel.
int32_t copt_ops_power_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  return copt_ops_power_tensor(ws, in, out, param);
}

// One slope serves all channels here, where PReLU takes a tensor of them.
int32_t copt_ops_leaky_relu_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                 float slope) {
  return common_ops_leaky_relu_f(name, ws, in, out, LAYOUT_NCHW, slope);
}

int32_t copt_ops_leaky_relu_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                 float slope) {
  return common_ops_leaky_relu_f(name, ws, in, out, LAYOUT_NHWC, slope);
}

int32_t copt_ops_nolinear_map_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                   const char* function, _vtensor_* table) {
  return common_ops_nolinear_map_tensor_f(name, ws, in, out, function, table, LAYOUT_NCHW, kRead);
}

// The NHWC variant passes kOverwrite where the NCHW one passes kRead; the two swish kernels differ
// in the same way.
int32_t copt_ops_nolinear_map_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                   const char* function, _vtensor_* table) {
  return common_ops_nolinear_map_tensor_f(name, ws, in, out, function, table, LAYOUT_NHWC,
                                          kOverwrite);
}

int32_t copt_ops_swish_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return common_ops_swish_f(name, ws, in, out, LAYOUT_NCHW, kRead);
}

int32_t copt_ops_swish_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return common_ops_swish_f(name, ws, in, out, LAYOUT_NHWC, kOverwrite);
}

}  // namespace MRAX

// Float pooling, and the unpooling that undoes a max pooling by its index tensor.

#include <algorithm>
#include <limits>

#include "impl_copt/copt_kernel.h"
#include "impl_copt/copt_plane_windows.h"
#include "mrax/mrax_common_ops.h"
#include "mrax/mrax_pooling.h"
#include "mrax/mrax_sampling.h"

namespace MRAX {
namespace {

// The reducer that `reduce_plane` runs for max pooling. It starts from the lowest finite float, so
// a window holding nothing but minus infinity yields that value and not minus infinity. A NaN in
// the window carries through vmaxq_f32 to the result.
struct WindowMaximum {
  static float32x4_t start() { return vdupq_n_f32(std::numeric_limits<float>::lowest()); }
  static float32x4_t add(float32x4_t best, float32x4_t x, int32_t /*tap*/) {
    return vmaxq_f32(best, x);
  }
  // The running maximum is already the result, unlike in `FilterSum`, which adds its bias here.
  static float32x4_t finish(float32x4_t best) { return best; }
};

using copt_ops_maxpooling_nhwc_no_indics_task = MaxPoolRows<float>;

int32_t copt_ops_maxpooling_nhwc_no_indics(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* /*index*/,
                                           const pool_param* param) {
  // A false result ends the call as a success before the tensors are fetched.
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  // Each item becomes a task whose output rows are split over the workspace's threads. The null
  // stands for the index tensor, so no positions are asked for.
  for_each_pool_item(data, nullptr, *in, *out, *param,
                     [ws](const copt_ops_maxpooling_nhwc_no_indics_task& task) {
                       execute_tasks(ws, split_range(ws->nthread, task.windows.rows.output, task));
                     });
  return 0;
}

int32_t copt_ops_maxpooling_nhwc_indics(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                        _vtensor_* out, _vtensor_* index, const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  // Runs all output rows in one call on the calling thread, without `execute_tasks`.
  for_each_pool_item(data, index, *in, *out, *param, [](const MaxPoolRows<float>& pool) {
    pool({0, pool.windows.rows.output});
  });
  // Reached only after the pooling loop; the early returns above skip it.
  commit_next_quant(out);
  return 0;
}

int32_t copt_ops_maxpooling_nchw_no_indics(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* /*index*/,
                                           const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  const Windows windows = make_windows(*in, *out, *param);
  // Each plane is reduced alone, hence the plane count of 1. `from` and `to` are the offsets of a
  // plane in the input and in the output.
  for_each_plane_pair(*in, *out, [&](size_t from, size_t to) {
    reduce_plane({data.src + from, data.dst + to, 1, windows}, WindowMaximum{});
  });
  return 0;
}

int32_t copt_ops_maxpooling_nchw_indics(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                        _vtensor_* out, _vtensor_* index, const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  // A window without a maximum gets position 0.
  float* positions = f32(index, LAYOUT_NCHW, kRead);
  // The fill has to come before the pooling, which would otherwise lose its positions. If the
  // index data cannot be fetched, the maxima are still computed, only without positions.
  if (positions != nullptr) std::fill_n(positions, tensor_count(index), 0.0f);
  const Windows windows = make_windows(*in, *out, *param);
  // A plane is an NHWC image of one channel.
  for_each_plane_pair(*in, *out, [&](size_t from, size_t to) {
    // The positions take the output's offset `to`, since there is one for each output element.
    const MaxPoolRows<float> pool{
        data.src + from, data.dst + to, positions ? positions + to : nullptr, 1, 1, windows};
    pool({0, windows.rows.output});
  });
  return 0;
}

}  // namespace

// Only chooses by whether there is an index tensor. The chosen kernel calls `enter_kernel` itself
// and checks the operands.
int32_t copt_ops_maxpooling_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param) {
  const auto kernel = index ? copt_ops_maxpooling_nchw_indics : copt_ops_maxpooling_nchw_no_indics;
  return kernel(name, ws, in, out, index, param);
}

int32_t copt_ops_maxpooling_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  const auto kernel = index ? copt_ops_maxpooling_nhwc_indics : copt_ops_maxpooling_nhwc_no_indics;
  return kernel(name, ws, in, out, index, param);
}

// Passes its arguments on unchanged and returns the shared routine's result, so error codes come
// from there.
int32_t copt_ops_avgpooling_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                 pool_param* param) {
  return common_ops_avgpooling_f_nchw(name, ws, in, out, param);
}

int32_t copt_ops_avgpooling_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                 pool_param* param) {
  return common_ops_avgpooling_f_nhwc(name, ws, in, out, param);
}

// Takes one position for each input element, so `positions` moves with `from`, where the max
// pooling that writes them uses `to`. The index is fetched first: without it the call fails before
// the output is requested.
int32_t copt_ops_upsampling_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                 _vtensor_* out, _vtensor_* index) {
  if (!enter_kernel(ws)) return 0;
  const float* positions = f32(index, LAYOUT_NCHW, kRead);
  if (positions == nullptr) return report_error(kCoptNoData);
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  for_each_plane_pair(*in, *out, [&](size_t from, size_t to) {
    unpool(data.src + from, positions + from, tensor_plane_size(in), data.dst + to,
           tensor_plane_size(out), 0.0f);
  });
  return 0;
}

}  // namespace MRAX

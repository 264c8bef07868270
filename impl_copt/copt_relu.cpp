// Float ReLU and clipped ReLU; copt_activation.h tells how a convolution takes them over.

#include "impl_copt/copt_activation.h"
#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

struct copt_ops_relu_tensor_task {
  const float* src;
  float* dst;
  float clip;

  void operator()(TaskRange range) const {
    const Activation activation{true, clip};
    transform_floats(dst + range.begin, range.size(),
                     [=, x = src + range.begin](auto load) { return activation(load(x)); });
  }
};

// A missing input is logged at `site`, a missing output two lines on.
int32_t rectify(_workspace_* ws, _vtensor_* in, _vtensor_* out, uint32_t layout, uint32_t overwrite,
                float clip, LogSite site) {
  vtensor_storage* record = in != nullptr && in == out ? in->storage.get() : nullptr;
  if (record != nullptr && in->fusion_mark == kFusable) {
    record->activation_done = 1;
    record->clip_max = clip;
  }
  if (!enter_kernel(ws)) return 0;
  if (record != nullptr && record->activation_done != 0) return 0;
  const auto [src, dst] = fetch_operands<float>(in, out, layout, overwrite);
  if (dst == nullptr) return report_error(kCoptNoData, src ? site.at(site.line + 2) : site);
  execute_tasks(
      ws, split_range(ws->nthread, element_count(in), copt_ops_relu_tensor_task{src, dst, clip}));
  return 0;
}

int32_t copt_ops_relu_tensor(_workspace_* ws, _vtensor_* in, _vtensor_* out, uint32_t layout,
                             uint32_t overwrite) {
  return rectify(ws, in, out, layout, overwrite, Activation::kNoClip, LogSite::here(94));
}

int32_t copt_ops_reluma_tensor(_workspace_* ws, _vtensor_* in, _vtensor_* out, uint32_t layout,
                               uint32_t overwrite, float clip) {
  return rectify(ws, in, out, layout, overwrite, clip, LogSite::here(183));
}

}  // namespace

int32_t copt_ops_relu_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return copt_ops_relu_tensor(ws, in, out, LAYOUT_NCHW, kRead);
}

int32_t copt_ops_relu_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return copt_ops_relu_tensor(ws, in, out, LAYOUT_NHWC, kOverwrite);
}

int32_t copt_ops_reluma_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             float clip) {
  return copt_ops_reluma_tensor(ws, in, out, LAYOUT_NHWC, kOverwrite, clip);
}

}  // namespace MRAX

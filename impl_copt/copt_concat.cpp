// Float concatenation along the channels.

#include <algorithm>

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// Copies groups of channels: the pixels of NHWC data, in which a channel is one value, or the batch
// items of NCHW data, in which it is a plane.
struct copt_ops_concat_nhwc_task {
  const TensorList& in;
  const ListOperandData<float>& data;
  size_t out_channels;
  size_t channel_size;

  void operator()(TaskRange groups) const {
    for (int32_t group = groups.begin; group < groups.end; ++group) {
      float* target = data.dst + group * out_channels * channel_size;
      for (size_t i = 0; i < in.size(); ++i) {
        const size_t count = in[i]->c * channel_size;
        target = std::copy_n(data.src[i] + group * count, count, target);
      }
    }
  }
};

}  // namespace

int32_t copt_ops_concat_tensor(const char* /*name*/, _workspace_* ws, const TensorList* in,
                               _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  const ListOperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  copt_ops_concat_nhwc_task{*in, data, out->c,
                            tensor_plane_size(out)}({0, static_cast<int32_t>(out->n)});
  return 0;
}

int32_t copt_ops_concat_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                             _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  const ListOperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  const int32_t tasks = in->size() <= kMaxSplitInputs ? ws->nthread : 1;
  execute_tasks(
      ws, split_range(tasks, pixel_count(out), copt_ops_concat_nhwc_task{*in, data, out->c, 1}));
  return 0;
}

}  // namespace MRAX

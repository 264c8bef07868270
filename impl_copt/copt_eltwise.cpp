// Float sums and products of several tensors, taken in list order.

#include <span>

#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_sampling.h"

namespace MRAX {
namespace {

struct copt_ops_esum_tensor_task {
  // A view of pointers owned by the caller's operand data, which must outlive the task.
  std::span<const float* const> src;
  float* dst;
  // Decides the sign of zero: -0 + x is x for every x, but +0 + -0 gives +0.
  float start;

  void operator()(TaskRange range) const {
    // `load` adds its own position within the range, so range.begin must be added to the output
    // and to every input.
    transform_floats(dst + range.begin, range.size(), [*this, range](auto load) {
      float32x4_t sum = vdupq_n_f32(start);
      for (const float* x : src) sum = vaddq_f32(sum, load(x + range.begin));
      return sum;
    });
  }
};

int32_t copt_ops_esum_tensor(_workspace_* ws, const TensorList* in, _vtensor_* out, uint32_t layout,
                             uint32_t overwrite) {
  if (!enter_kernel(ws)) return 0;
  const auto [src, dst] = fetch_operands<float>(in, out, layout, overwrite);
  if (dst == nullptr) return report_error(kCoptNoData);
  // One input, none, or more than kMaxSplitInputs take the other branch: a single task over the
  // whole range on this thread.
  if (src.size() >= 2 && src.size() <= kMaxSplitInputs) {
    // Starting from -0 is the same as starting from the first input.
    execute_tasks(ws, split_range(ws->nthread, element_count(out),
                                  copt_ops_esum_tensor_task{src, dst, -0.0f}));
  } else {
    // Starting from +0, an empty list yields zeros, and a single input is copied except that -0
    // becomes +0.
    copt_ops_esum_tensor_task{src, dst, 0.0f}({0, element_count(out)});
  }
  return 0;
}

int32_t copt_ops_emul_tensor(_workspace_* ws, const TensorList* in, _vtensor_* out, uint32_t layout,
                             uint32_t overwrite) {
  if (!enter_kernel(ws)) return 0;
  // The product is seeded with the first input and not with 1, so an empty list would leave src[0]
  // without an element to read.
  if (in->empty()) return report_error(kCoptInvalidArgument);
  const ListOperandData data = fetch_operands<float>(in, out, layout, overwrite);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  transform_floats(data.dst, tensor_count(out), [src = std::span(data.src)](auto load) {
    float32x4_t product = load(src[0]);
    for (const float* x : src.subspan(1)) product = vmulq_f32(load(x), product);
    return product;
  });
  return 0;
}

}  // namespace

int32_t copt_ops_esum_nchw(const char* /*name*/, _workspace_* ws, const TensorList* in,
                           _vtensor_* out) {
  return copt_ops_esum_tensor(ws, in, out, LAYOUT_NCHW, kRead);
}

int32_t copt_ops_esum_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                           _vtensor_* out) {
  return copt_ops_esum_tensor(ws, in, out, LAYOUT_NHWC, kOverwrite);
}

int32_t copt_ops_emul_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                           _vtensor_* out) {
  return copt_ops_emul_tensor(ws, in, out, LAYOUT_NHWC, kOverwrite);
}

int32_t copt_ops_mul_nhwc(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  // Both shapes are read below without a further check. The broadcast loop uses the first two
  // inputs alone.
  if (in->size() < 2) return report_error(kCoptInvalidArgument);
  const ListOperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  const tensor_shape& a = *(*in)[0];
  const tensor_shape& b = *(*in)[1];
  // Equal shapes need no broadcasting, so the elementwise kernel takes over and multiplies the
  // whole list, entering and fetching anew.
  if (a == b) return copt_ops_emul_nhwc(name, ws, in, out);
  // Within a run both inputs advance together with the output. A value that broadcasting repeats
  // therefore has to come from repeated offsets between runs, not from inside one.
  for_each_broadcast_run(a, b, *out, [&](size_t from_a, size_t from_b, size_t to, size_t count) {
    transform_floats(data.dst + to, count, [&](auto load) {
      return vmulq_f32(load(data.src[0] + from_a), load(data.src[1] + from_b));
    });
  });
  return 0;
}

}  // namespace MRAX

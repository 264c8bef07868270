// Float transposed convolution: a matrix product gives every input pixel's contribution to each
// tap and output channel, and col2im adds those into the output.

#include <Eigen/Core>
#include <algorithm>

#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_conv_check.h"
#include "mrax/mrax_im2col.h"

namespace MRAX {
namespace {

using RowMajorMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The ordinary convolution, from output to input, of which the layer is the transpose.
ColumnGeometry forward_geometry(const tensor_shape& out, const tensor_shape& weight,
                                const conv_param& param) {
  const auto make = [](auto... values) { return ColumnGeometry{static_cast<int32_t>(values)...}; };
  return make(out.c, out.h, out.w, weight.h, weight.w, /*dilations*/ 1, 1, param.pad_top,
              param.pad_left, param.pad_bottom, param.pad_right, param.stride_h, param.stride_w);
}

bool yields(const ColumnGeometry& geometry, const tensor_shape& in) {
  return geometry.stride_h > 0 && geometry.stride_w > 0 && std::cmp_equal(geometry.out_h(), in.h) &&
         std::cmp_equal(geometry.out_w(), in.w);
}

}  // namespace

int32_t copt_ops_deconv_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  // Before the prologue, so that a dry run converts the weights.
  const float* weights = f32(weight, LAYOUT_HWCN, kRead);
  if (weights == nullptr) return report_error(kCoptNoData);
  if (!enter_kernel(ws)) return 0;
  if (const int32_t refusal = check_deconv(Module::kCopt, *param)) return refusal;
  // The output is cleared before anything else can fail.
  float* const dst = f32(out, LAYOUT_NHWC, kOverwrite);
  if (dst == nullptr || in == nullptr) return report_error(kCoptNoData);
  std::fill_n(dst, offset_nchw_n(out, std::min(in->n, out->n)), 0.0f);
  const float* const src = f32(in, LAYOUT_NHWC, kRead);
  if (src == nullptr) return report_error(kCoptNoData);
  const ColumnGeometry geometry = forward_geometry(*out, *weight, *param);
  if (!yields(geometry, *in)) return report_error(kCoptInvalidArgument);

  const Eigen::Index pixels = tensor_plane_size(in);
  const Eigen::Index depth = Eigen::Index{tensor_plane_size(weight)} * out->c;
  const GuardedArray<float> columns = make_guarded<float>(depth * pixels);
  if (!columns) return report_error(kCoptNoData);
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    Eigen::Map<Eigen::MatrixXf>(columns.get(), depth, pixels).noalias() =
        Eigen::Map<const RowMajorMatrix>(weights, depth, in->c) *
        Eigen::Map<const Eigen::MatrixXf>(src + from, in->c, pixels);
    col2im_f32_nhwc(columns.get(), geometry, dst + to);
  });

  if (const float* offsets = f32(bias, LAYOUT_NCHW, kRead)) {
    transform_pixels(dst, dst, pixel_count(out), out->c,
                     [=](float32x4_t y, auto load) { return vaddq_f32(load(offsets), y); });
  }
  return 0;
}

}  // namespace MRAX

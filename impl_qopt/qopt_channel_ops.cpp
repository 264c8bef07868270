// The uint8 layers that map each element by its channel: the input layer, PReLU, leaky ReLU, scale
// and batch normalisation.

#include "impl_qopt/qopt_channel_map.h"
#include "impl_qopt/qopt_ops.h"
#include "mrax/mrax_operands.h"

namespace MRAX {
namespace {

struct ChannelMapPixels {
  const ChannelMap& map;
  OperandData<uint8_t> data;
  size_t src_channels;

  void operator()(TaskRange pixels) const { map.apply(data.src, src_channels, data.dst, pixels); }
};

using qopt_ops_data_nhwc_task = ChannelMapPixels;
using qopt_ops_prelu_nhwc_task = ChannelMapPixels;

// What these kernels have in common once they have passed the prologue.
class ChannelLayer {
 public:
  ChannelLayer(_vtensor_* in, _vtensor_* out, LogSite site = LogSite::here())
      : in_(in), out_(out), data_(fetch_operands<uint8_t>(in, out, LAYOUT_NHWC)), site_(site) {}

  bool has_data() const { return data_.dst != nullptr; }
  Quant x() const { return in_->quant; }
  Quant y() const { return out_->next_quant; }

  // rescale_of(c) gives channel c's rescale; launch(task, pixels) runs the task over that many
  // pixels.
  template <typename RescaleOf, typename Launch>
  int32_t run(RescaleOf rescale_of, Launch launch) const {
    std::optional<uint8_t> pivot;
    if (std::is_same_v<decltype(rescale_of(0)), std::optional<TwoSlopeRescale>>) {
      pivot = static_cast<uint8_t>(in_->quant.zep);
    }
    ChannelMap map(out_->c, pivot, site_);
    if (const int32_t failure = map.fill(rescale_of)) return failure;
    launch(ChannelMapPixels{map, data_, in_->c},
           static_cast<int32_t>(out_->n * tensor_plane_size(in_)));
    commit_next_quant(out_);
    return 0;
  }

  // On the calling thread.
  template <typename RescaleOf>
  int32_t run(RescaleOf rescale_of) const {
    return run(rescale_of, [](const ChannelMapPixels& task, int32_t pixels) { task({0, pixels}); });
  }

 private:
  _vtensor_* in_;
  _vtensor_* out_;
  OperandData<uint8_t> data_;
  LogSite site_;
};

template <typename Task>
auto on_every_thread(_workspace_* ws) {
  return [ws](const Task& task, int32_t pixels) {
    qopt_work_process(ws, split_range(ws->nthread, pixels, task));
  };
}

}  // namespace

int32_t qopt_ops_data_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale) {
  if (!enter_kernel(ws)) return 0;
  const ChannelLayer layer(in, out);
  const float* means = f32(mean, LAYOUT_NHWC, kRead);
  if (!layer.has_data() || !means) return report_error(kQoptNoData);
  return layer.run([&](size_t c) { return data_rescale(layer.x(), layer.y(), means[c], scale); },
                   on_every_thread<qopt_ops_data_nhwc_task>(ws));
}

int32_t qopt_ops_prelu_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slopes) {
  if (!enter_kernel(ws)) return 0;
  const ChannelLayer layer(in, out);
  const float* slope = f32(slopes, LAYOUT_NCHW, kRead);
  if (!layer.has_data() || !slope) return report_error(kQoptNoData);
  PreluRescales rescale(layer.x(), layer.y());
  return layer.run([&](size_t c) { return rescale(slope[c]); },
                   on_every_thread<qopt_ops_prelu_nhwc_task>(ws));
}

int32_t qopt_ops_leaky_relu_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                 _vtensor_* out, float slope) {
  if (!enter_kernel(ws)) return 0;
  const ChannelLayer layer(in, out);
  if (!layer.has_data()) return report_error(kQoptNoData);
  const auto rescale = PreluRescales(layer.x(), layer.y())(slope);
  return layer.run([&](size_t /*c*/) { return rescale; });
}

int32_t qopt_ops_scale_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias) {
  if (!enter_kernel(ws)) return 0;
  const float* factors = f32(scale, LAYOUT_NCHW, kRead);
  const float* offsets = f32(bias, LAYOUT_NCHW, kRead);
  const ChannelLayer layer(in, out);
  if (!layer.has_data() || !factors) return report_error(kQoptNoData);
  return layer.run([&](size_t c) {
    return scale_rescale(layer.x(), layer.y(), factors[c], offsets ? offsets[c] : 0.0f);
  });
}

int32_t qopt_ops_batchnorm_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                _vtensor_* out, _vtensor_* mean, _vtensor_* deviation) {
  if (!enter_kernel(ws)) return 0;
  const ChannelLayer layer(in, out);
  const float* means = f32(mean, LAYOUT_NHWC, kRead);
  const float* divisors = f32(deviation, LAYOUT_NHWC, kRead);
  if (!layer.has_data() || !means || !divisors) return report_error(kQoptNoData);
  return layer.run(
      [&](size_t c) { return batchnorm_rescale(layer.x(), layer.y(), means[c], divisors[c]); });
}

}  // namespace MRAX

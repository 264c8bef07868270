// Float batch normalisation: y = (x - mean[c]) / deviation[c]. Without one of the two tensors the
// NHWC kernel takes both from the pixels of each batch item.

#include <algorithm>

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// y = factors[c] * x + offsets[c]
struct Normalisation {
  float* factors;
  float* offsets;
  size_t channels;

  void set(const float* mean, const float* deviation) const {
    for (size_t c = 0; c < channels; ++c) {
      factors[c] = 1.0f / deviation[c];
      offsets[c] = -(factors[c] * mean[c]);
    }
  }

  void measure(const float* src, size_t pixels) const {
    constexpr float kEpsilon = 1e-5f;
    const float weight = 1.0f / static_cast<float>(pixels);
    for (size_t c = 0; c < channels; c += kFloatLanes) {
      const size_t lanes = std::min<size_t>(channels - c, kFloatLanes);
      float32x4_t sum = vdupq_n_f32(0.0f);
      float32x4_t squares = sum;
      for (size_t p = 0; p < pixels; ++p) {
        const float32x4_t x = load_lanes(src + p * channels + c, lanes);
        sum = vaddq_f32(sum, x);
        squares = add_product(squares, x, x);
      }
      const float32x4_t negated_mean = vmulq_n_f32(sum, -weight);
      const float32x4_t variance =
          vsubq_f32(vmulq_n_f32(squares, weight), vmulq_f32(negated_mean, negated_mean));
      const float32x4_t v =
          vaddq_f32(vmaxq_f32(variance, vdupq_n_f32(0.0f)), vdupq_n_f32(kEpsilon));
      // One Newton-Raphson step: good to about 15 bits.
      const float32x4_t estimate = vrsqrteq_f32(v);
      const float32x4_t factor =
          vmulq_f32(estimate, vrsqrtsq_f32(vmulq_f32(v, estimate), estimate));
      store_lanes(factors + c, factor, lanes);
      store_lanes(offsets + c, vmulq_f32(negated_mean, factor), lanes);
    }
  }
};

struct copt_ops_batchnorm_nhwc_task {
  const float* src;
  float* dst;
  Normalisation map;

  void operator()(TaskRange pixels) const {
    const size_t first = pixels.begin * map.channels;
    transform_pixels(src + first, dst + first, pixels.size(), map.channels,
                     [this](float32x4_t x, auto load) {
                       return add_product(load(map.offsets), load(map.factors), x);
                     });
  }
};

// Shares of one pixel more than an even split would give, so there may be fewer tasks than threads.
TaskList split_pixels(int32_t threads, int32_t pixels, const copt_ops_batchnorm_nhwc_task& body) {
  const int32_t share = pixels / threads + 1;
  TaskList tasks;
  for (int32_t first = 0; first < pixels; first += share) {
    const TaskRange range{first, std::min(first + share, pixels), first / share};
    tasks.push_back(std::make_unique<RangeTask<copt_ops_batchnorm_nhwc_task>>(body, range));
  }
  return tasks;
}

}  // namespace

int32_t copt_ops_batchnorm_tensor(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                  _vtensor_* out, _vtensor_* mean, _vtensor_* deviation) {
  if (!enter_kernel(ws)) return 0;
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NCHW, kRead);
  const float* means = f32(mean, LAYOUT_NCHW, kRead);
  const float* divisors = f32(deviation, LAYOUT_NCHW, kRead);
  if (!data.dst || !means || !divisors) return report_error(kCoptNoData);
  transform_planes(data.src, data.dst, *in, [=](float32x4_t x, auto load) {
    return vdivq_f32(vsubq_f32(x, load(means)), load(divisors));
  });
  return 0;
}

int32_t copt_ops_batchnorm_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                _vtensor_* out, _vtensor_* mean, _vtensor_* deviation) {
  // Before the prologue, so that a dry run prepares both tensors.
  const OperandData data = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (data.dst == nullptr) return report_error(kCoptNoData);
  if (!enter_kernel(ws)) return 0;
  const Scratch<float> scratch(ws, size_t{2} * in->c);
  if (!scratch) return report_error(kCoptNoData);
  const Normalisation map{scratch.data(), scratch.data() + in->c, in->c};

  const bool given = mean != nullptr && deviation != nullptr;
  if (given) {
    const float* means = f32(mean, LAYOUT_NCHW, kRead);
    const float* divisors = f32(deviation, LAYOUT_NCHW, kRead);
    if (!means || !divisors) return report_error(kCoptNoData);
    map.set(means, divisors);
  }
  const auto pixels = static_cast<int32_t>(tensor_plane_size(in));
  for_each_item(*in, *out, [&](size_t from, size_t to) {
    if (!given) map.measure(data.src + from, pixels);
    execute_tasks(ws, split_pixels(ws->nthread, pixels, {data.src + from, data.dst + to, map}));
  });
  return 0;
}

}  // namespace MRAX

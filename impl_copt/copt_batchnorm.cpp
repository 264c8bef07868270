// Float batch normalisation: y = (x - mean[c]) / deviation[c]. Without one of the two tensors the
// NHWC kernel takes both from the pixels of each batch item.

#include <algorithm>

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// Given statistics are taken sixteen channels at a time while as many remain, then eight.
constexpr size_t kWideBlock = 16, kBlock = 8;

// y = factors[c] * x + offsets[c]
struct Normalisation {
  float* factors;
  float* offsets;
  size_t channels;

  // Each array fills whole blocks of eight, so that the last block is stored whole.
  static size_t array_length(size_t channels) { return (channels + kBlock - 1) / kBlock * kBlock; }

  void set(const float* mean, const float* deviation) const {
    size_t c = 0;
    for (; c + kWideBlock <= channels; c += kWideBlock) {
#pragma GCC unroll 4
      for (size_t q = c; q < c + kWideBlock; q += kFloatLanes)
        set_quad(mean, deviation, q, kFloatLanes);
    }
    for (; c < channels; c += kBlock) {
      for (size_t q = c; q < std::min(c + kBlock, channels); q += kFloatLanes)
        set_quad(mean, deviation, q, std::min<size_t>(channels - q, kFloatLanes));
    }
  }

  // Channels c to c + 3, of which the first `lanes` are read.
  [[gnu::always_inline]] void set_quad(const float* mean, const float* deviation, size_t c,
                                       size_t lanes) const {
    const float32x4_t factor = vdivq_f32(vdupq_n_f32(1.0f), load_lanes(deviation + c, lanes));
    vst1q_f32(factors + c, factor);
    vst1q_f32(offsets + c, vnegq_f32(vmulq_f32(factor, load_lanes(mean + c, lanes))));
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
  const size_t length = Normalisation::array_length(in->c);
  const Scratch<float> scratch(ws, 2 * length);
  if (!scratch) return report_error(kCoptNoData);
  const Normalisation map{scratch.data(), scratch.data() + length, in->c};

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

// Float batch normalisation: y = (x - mean[c]) / deviation[c]. Without one of the two tensors the
// NHWC kernel takes both from the pixels of each batch item.

#include <algorithm>

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// Statistics are set sixteen channels at a time while as many remain, then eight.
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

  // The statistics of each channel over the pixels, blocked as the given ones are.
  void measure(const float* src, size_t pixels) const {
    size_t c = 0;
    for (; c + kWideBlock <= channels; c += kWideBlock)
      measure_block<kWideBlock / kFloatLanes, /*kWhole=*/true>(src, pixels, c);
    for (; c < channels; c += kBlock)
      measure_block<kBlock / kFloatLanes, /*kWhole=*/false>(src, pixels, c);
  }

  // Channels c to c + 4 * kQuads - 1, those past the last one left out unless kWhole. The pixels
  // go four at a time and then singly, each sum in pixel order.
  template <int kQuads, bool kWhole>
  [[gnu::always_inline]] void measure_block(const float* src, size_t pixels, size_t c) const {
    const auto lanes = [&](int q) {
      const size_t first = c + size_t{kFloatLanes} * q;
      return kWhole ? size_t{kFloatLanes} : std::min<size_t>(channels - first, kFloatLanes);
    };
    const int quads =
        kWhole ? kQuads : std::min(kQuads, static_cast<int>((channels - c + 3) / kFloatLanes));
    float32x4_t sums[kQuads], squares[kQuads];
#pragma GCC unroll 4
    for (int q = 0; q < kQuads; ++q) sums[q] = squares[q] = vdupq_n_f32(0.0f);
    const auto add_pixel = [&](size_t p) {
      const float* pixel = src + p * channels + c;
#pragma GCC unroll 4
      for (int q = 0; q < kQuads; ++q) {
        if (q == quads) break;
        const float32x4_t x = load_lanes(pixel + kFloatLanes * q, lanes(q));
        sums[q] = vaddq_f32(sums[q], x);
        squares[q] = add_product(squares[q], x, x);
      }
    };
    size_t p = 0;
    for (; p + 4 <= pixels; p += 4) {
      add_pixel(p);
      add_pixel(p + 1);
      add_pixel(p + 2);
      add_pixel(p + 3);
    }
    for (; p < pixels; ++p) add_pixel(p);
    const float weight = 1.0f / static_cast<float>(pixels);
#pragma GCC unroll 4
    for (int q = 0; q < kQuads; ++q) {
      if (q == quads) break;
      set_measured(sums[q], squares[q], weight, c + kFloatLanes * q);
    }
  }

  // From the sum and the sum of squares of channels c to c + 3 over pixels of weight 1 / N.
  [[gnu::always_inline]] void set_measured(float32x4_t sum, float32x4_t squares, float weight,
                                           size_t c) const {
    constexpr float kEpsilon = 1e-5f;
    const float32x4_t negated_mean = vmulq_n_f32(sum, -weight);
    const float32x4_t variance =
        vsubq_f32(vmulq_n_f32(squares, weight), vmulq_f32(negated_mean, negated_mean));
    const float32x4_t v = vaddq_f32(vmaxq_f32(variance, vdupq_n_f32(0.0f)), vdupq_n_f32(kEpsilon));
    // One Newton-Raphson step: good to about 15 bits.
    const float32x4_t estimate = vrsqrteq_f32(v);
    const float32x4_t factor = vmulq_f32(estimate, vrsqrtsq_f32(vmulq_f32(v, estimate), estimate));
    vst1q_f32(factors + c, factor);
    vst1q_f32(offsets + c, vmulq_f32(negated_mean, factor));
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

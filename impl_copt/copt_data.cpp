// The float input layer, y = (x - mean) * scale from uint8 pixels. Whole blocks of eight pixels
// compute x * scale - mean * scale instead, which may differ in the last bit.

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// One vector load covers a block: vld1_u8 reads 8 one-channel pixels, vld3_u8 reads 24 bytes,
// which are 8 pixels of three channels.
constexpr size_t kBlockPixels = 8;

struct Image {
  const uint8_t* src;
  float* dst;  // null when any data is missing
  const float* mean;
  float scale;

  // Source and output move by `element`, the mean by `channel` alone. An NCHW plane thus finds its
  // own mean at mean[0], while NHWC parts keep channel 0 and must start on a pixel boundary.
  Image from(size_t element, size_t channel = 0) const {
    return {src + element, dst + element, mean + channel, scale};
  }

  void convert_elements(size_t count, size_t channels) const {
    for (size_t i = 0; i < count; ++i)
      dst[i] = (static_cast<float>(src[i]) - mean[i % channels]) * scale;
  }

  // Four of a block's eight values of one channel.
  float32x4_t convert_half(uint8x8_t codes, size_t half, int channel) const {
    const uint16x8_t wide = vmovl_u8(codes);
    const float32x4_t x =
        vcvtq_f32_u32(vmovl_u16(half == 0 ? vget_low_u16(wide) : vget_high_u16(wide)));
    // The mean term is the starting value and x * scale is added to it: mean 128, scale 0.5 and x
    // = 130 give -64 + 65 = 1.
    return add_product(vdupq_n_f32(-(mean[channel] * scale)), x, vdupq_n_f32(scale));
  }

  // kChannels is 1 or 3.
  template <size_t kChannels>
  void convert_pixels(size_t pixels) const {
    // Counts elements, not pixels: 21 pixels of three channels give (21 - 5) * 3 = 48, and the
    // scalar tail converts the other 15. The tail starts on a whole pixel, so its i % channels
    // still picks the right mean.
    const size_t blocked = (pixels - pixels % kBlockPixels) * kChannels;
    for (size_t i = 0; i < blocked; i += kBlockPixels * kChannels) {
      for (size_t half = 0; half < 2; ++half) {
        float* target = dst + i + half * kFloatLanes * kChannels;
        if constexpr (kChannels == 1) {
          vst1q_f32(target, convert_half(vld1_u8(src + i), half, 0));
        } else {
          // Splits the interleaved bytes by channel so that each vector needs a single mean;
          // vst3q_f32 interleaves the results again.
          const uint8x8x3_t codes = vld3_u8(src + i);
          float32x4x3_t values;
          for (int c = 0; c < 3; ++c) values.val[c] = convert_half(codes.val[c], half, c);
          vst3q_f32(target, values);
        }
      }
    }
    from(blocked).convert_elements(pixels * kChannels - blocked, kChannels);
  }
};

Image fetch_image(_vtensor_* in, _vtensor_* out, _vtensor_* mean, float scale, uint32_t layout,
                  uint32_t overwrite) {
  // Each fetch depends on the one before, so the output is not requested unless mean and input are
  // there, and callers need to test dst alone.
  const float* means = f32(mean, layout, kRead);
  const uint8_t* src = means ? u8(in, layout, kRead) : nullptr;
  return {src, src ? f32(out, layout, overwrite) : nullptr, means, scale};
}

struct copt_ops_data_nhwc_task {
  Image image;
  size_t channels;

  void operator()(TaskRange pixels) const {
    // The range counts pixels, so no task starts inside one. Any channel count but 1 is taken as 3
    // here; the caller has to rule out the rest.
    const Image part = image.from(pixels.begin * channels);
    if (channels == 1) return part.convert_pixels<1>(pixels.size());
    part.convert_pixels<3>(pixels.size());
  }
};

int32_t copt_ops_data_tensor(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                             _vtensor_* mean, float scale) {
  if (!enter_kernel(ws)) return 0;
  const Image image = fetch_image(in, out, mean, scale, LAYOUT_NHWC, kOverwrite);
  if (image.dst == nullptr) return report_error(kCoptNoData);
  image.convert_elements(tensor_count(in), in->c);
  return 0;
}

}  // namespace

int32_t copt_ops_data_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale) {
  if (!enter_kernel(ws)) return 0;
  const Image image = fetch_image(in, out, mean, scale, LAYOUT_NCHW, kRead);
  if (image.dst == nullptr) return report_error(kCoptNoData);
  // One offset serves input and output alike, so both must have the same shape.
  for_each_plane(*in, [&](size_t offset, size_t c) {
    image.from(offset, c).convert_pixels<1>(tensor_plane_size(in));
  });
  return 0;
}

int32_t copt_ops_data_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale) {
  if (!enter_kernel(ws)) return 0;
  const Image image = fetch_image(in, out, mean, scale, LAYOUT_NHWC, kOverwrite);
  if (image.dst == nullptr) return report_error(kCoptNoData);
  if (in->c != 1 && in->c != 3) return copt_ops_data_tensor(name, ws, in, out, mean, scale);
  for_each_item(*in, *out, [&](size_t item, size_t /*same*/) {
    execute_tasks(ws, split_range(ws->nthread, static_cast<int32_t>(tensor_plane_size(in)),
                                  copt_ops_data_nhwc_task{image.from(item), in->c}));
  });
  return 0;
}

}  // namespace MRAX

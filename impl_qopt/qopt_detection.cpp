/*
 * Ranks boxes by score and drops overlapping ones, applies softmax over channels, and samples
 * fixed-size patches from feature maps. Suppression takes its candidates from order_by_score and
 * compares them with the boxes kept so far. For patches, the size of a box picks one pyramid
 * level, and crop_and_resize interpolates there. It writes only the samples inside the map, so the
 * output has to be zeroed first.
 */
#include "impl_qopt/qopt_detection.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "impl_qopt/qopt_kernel.h"
#include "mrax/mrax_operands.h"
#include "mrax/mrax_sampling.h"
#include "mrax/mrax_softmax.h"
#include "mrax/mrax_transfer.h"

namespace MRAX {
namespace {

Box with_sorted_corners(const Box& box) {
  return {std::min(box.y1, box.y2), std::min(box.x1, box.x2), std::max(box.y1, box.y2),
          std::max(box.x1, box.x2)};
}

float area(const Box& box) { return (box.y2 - box.y1) * (box.x2 - box.x1); }

bool overlap_exceeds(const Box& a, const Box& b, float threshold) {
  // Negated so that a NaN area also counts as no overlap.
  if (!(area(a) > 0.0f && area(b) > 0.0f)) return false;
  // Clamping each side keeps two negative gaps from multiplying to a positive area. Boxes {0, 0,
  // 2, 2} and {0, 1, 2, 3} share 2 of 6, about 0.33.
  const float shared = std::max(std::min(a.y2, b.y2) - std::max(a.y1, b.y1), 0.0f) *
                       std::max(std::min(a.x2, b.x2) - std::max(a.x1, b.x1), 0.0f);
  return shared / (area(a) + area(b) - shared) > threshold;
}

size_t pyramid_level(const Box& box, const roi_align_param& param, size_t levels) {
  constexpr float kCanonicalSide = 224.0f;
  const float pixels =
      area(box) * static_cast<float>(param.image_width) * static_cast<float>(param.image_height);
  // With canonical_level 4, a side of 224 pixels gives level 2 and one of 448 gives 3; larger
  // boxes stop at the last map.
  const float level = std::log2(std::sqrt(pixels) / kCanonicalSide) +
                      static_cast<float>(param.canonical_level) - 2.0f;
  return std::min<size_t>(platform::trunc_to<uint32_t>(level), levels - 1);
}

// Sample i of `count` between the fractions `from` and `to` of an axis; nothing outside the map.
std::optional<BilinearTaps> sample_taps(float from, float to, int32_t i, int32_t count,
                                        uint32_t extent) {
  const auto last = static_cast<float>(extent - 1);
  // The first and last samples fall on the edges themselves. From 0.25 to 0.75 over an extent of
  // 9, three samples sit at 2, 4 and 6, and a single one at 4, the middle.
  const float position =
      count > 1 ? from * last +
                      static_cast<float>(i) * ((to - from) * last / static_cast<float>(count - 1))
                : 0.5f * (from + to) * last;
  // Written so that a NaN position is rejected too.
  if (!(position >= 0.0f && position <= last)) return std::nullopt;
  BilinearTaps taps = bilinear_taps(position, extent);
  // A neighbour without weight must stay out of the blend: 0 times an infinite or NaN difference
  // is still NaN.
  if (taps.fraction == 0.0f) taps.second = taps.first;
  return taps;
}

// Writes the samples that lie inside the map.
void crop_and_resize(const float* map, const tensor_shape& shape, const Box& box,
                     const roi_align_param& param, float* dst) {
  const auto blend = [](float a, float b, float fraction) { return a + fraction * (b - a); };
  for (int32_t y = 0; y < param.pooled_h; ++y) {
    const auto rows = sample_taps(box.y1, box.y2, y, param.pooled_h, shape.h);
    for (int32_t x = 0; x < param.pooled_w; ++x, dst += shape.c) {
      const auto columns = sample_taps(box.x1, box.x2, x, param.pooled_w, shape.w);
      // dst still moves on by one pixel, and the caller's zeros stay in place.
      if (!rows || !columns) continue;
      for (uint32_t c = 0; c < shape.c; ++c) {
        const auto along = [&, taps = *columns](int32_t row) {
          return blend(map[offset_nhwc_nhwc(&shape, 0, row, taps.first, c)],
                       map[offset_nhwc_nhwc(&shape, 0, row, taps.second, c)], taps.fraction);
        };
        dst[c] = blend(along(rows->first), along(rows->second), rows->fraction);
      }
    }
  }
}

}  // namespace

std::vector<int32_t> order_by_score(std::span<const float> scores) {
  std::vector<int32_t> order(scores.size());
  std::iota(order.begin(), order.end(), 0);
  // NaN would break the ordering that std::sort requires. As negative infinity it ties with real
  // infinities of that sign, and the index decides.
  const auto key = [scores](int32_t i) { return std::isnan(scores[i]) ? -INFINITY : scores[i]; };
  std::sort(order.begin(), order.end(),
            [key](int32_t a, int32_t b) { return key(a) != key(b) ? key(a) > key(b) : a < b; });
  return order;
}

// A candidate is tested only against kept boxes, so a suppressed box suppresses nothing itself.
// `boxes` needs an entry for every score, and a top_k of 0 or less gives an empty result.
std::vector<int32_t> qopt_nms_f32(std::span<const Box> boxes, std::span<const float> scores,
                                  int32_t top_k, float threshold) {
  std::vector<int32_t> kept;
  for (const int32_t candidate : order_by_score(scores)) {
    if (std::ssize(kept) >= top_k) break;
    const Box box = with_sorted_corners(boxes[candidate]);
    const auto suppresses = [&](int32_t i) {
      return overlap_exceeds(box, with_sorted_corners(boxes[i]), threshold);
    };
    if (std::none_of(kept.rbegin(), kept.rend(), suppresses)) kept.push_back(candidate);
  }
  return kept;
}

int32_t qopt_ops_softmax_nhwc_f32(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                  _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  // Comes first because the pixel and channel counts below are read from `out`.
  if (in != nullptr && out != nullptr) copy_tensor(in, out);
  const auto [src, dst] = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (dst == nullptr) return report_error(kQoptNoData);
  softmax_pixels(src, dst, pixel_count(out), out->c);
  return 0;
}

int32_t qopt_roi_align_multilevel_f32(const char* /*name*/, _workspace_* ws, const TensorList* in,
                                      _vtensor_* out, const roi_align_param* param) {
  if (!enter_kernel(ws)) return 0;
  if (in->size() < 2) return report_error(kQoptInvalidArgument);
  if (out != nullptr && out->n == 0) return 0;
  const auto [src, dst] = fetch_operands<float>(in, out, LAYOUT_NHWC);
  if (dst == nullptr) return report_error(kQoptNoData);
  const size_t levels = in->size() - 1;
  const uint32_t channels = in->front()->c;
  const size_t patch = size_t{channels} * param->pooled_h * param->pooled_w;
  const bool maps_agree = std::all_of(in->begin(), in->end() - 1,
                                      [=](const _vtensor_* map) { return map->c == channels; });
  // A patch larger than one output item would make the writes at r * patch run past the end.
  if (!maps_agree || patch > offset_nhwc_n(out, 1)) return report_error(kQoptInvalidArgument);

  std::fill_n(dst, tensor_count(out), 0.0f);
  for (size_t r = 0; r < out->n; ++r) {
    const Box box = box_at(src.back(), r);
    const size_t level = pyramid_level(box, *param, levels);
    crop_and_resize(src[level], *(*in)[level], box, *param, dst + r * patch);
  }
  return 0;
}

}  // namespace MRAX

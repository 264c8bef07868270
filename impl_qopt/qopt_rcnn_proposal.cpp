// The two post-processing stages of a two-stage detector. They compute in float whatever their
// inputs hold, and set the n of their outputs to the number of results.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "impl_qopt/qopt_detection.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "mrax/mrax_operands.h"

namespace MRAX {
namespace {

// Turns the raw outputs of a detector into boxes, scores and feature patches. Both kernels work
// through a Stage, which fetches the inputs as floats, makes probabilities of logits and writes
// results, while Detections collects decoded boxes in pixels. The proposal kernel decodes anchors
// level by level and suppresses overlaps once over them all; the mask kernel suppresses within
// each class and then keeps the best. Inputs must be fetched before decoding, since later reads
// are not tested, and the result count must be set before writing, since it sizes the outputs.
struct ImageSize {
  float height;
  float width;

  explicit ImageSize(const tensor_shape& image)
      : height(static_cast<float>(image.h)), width(static_cast<float>(image.w)) {}
};

// Moves and resizes one axis of a reference box by its deltas, and clips it to [0, limit].
std::pair<float, float> decode_axis(float from, float to, float shift, float growth, float limit) {
  constexpr float kShiftVariance = 0.1f;
  constexpr float kGrowthVariance = 0.2f;
  const float extent = to - from;
  // An axis from 10 to 30 has extent 20. With shift 1 and growth 0 its centre moves from 20 to 20
  // + 20 * 0.1 = 22 and half stays 10, giving 12 to 32; a limit of 30 cuts that to 12 to 30.
  const float centre = (from + extent * 0.5f) + extent * (shift * kShiftVariance);
  const float half = (extent * std::exp(growth * kGrowthVariance)) * 0.5f;
  // A NaN fails the comparison and becomes 0.
  const auto clip = [limit](float value) { return value > 0.0f ? std::min(value, limit) : 0.0f; };
  return {clip(centre - half), clip(centre + half)};
}

// Three parallel lists: entry i of each belongs to the same detection. Append through add, which
// keeps them equally long.
struct Detections {
  std::vector<Box> boxes;  // in pixels
  std::vector<float> scores;
  std::vector<float> labels;

  void add(const Box& box, float score, float label) {
    boxes.push_back(box);
    scores.push_back(score);
    labels.push_back(label);
  }

  // Adds the box that the four `deltas` make of `reference`, unless it is too small.
  void add_decoded(const Box& reference, const float* deltas, ImageSize image, float min_size,
                   float score, float label = 0.0f) {
    // The deltas are ordered y shift, x shift, y growth, x growth, so each axis takes two that are
    // not neighbours.
    const auto [y1, y2] =
        decode_axis(reference.y1, reference.y2, deltas[0], deltas[2], image.height);
    const auto [x1, x2] =
        decode_axis(reference.x1, reference.x2, deltas[1], deltas[3], image.width);
    // The sides are measured after clipping, so a large box that lies mostly outside the image can
    // still be dropped. A side of exactly min_size passes.
    if (y2 - y1 >= min_size && x2 - x1 >= min_size) add({y1, x1, y2, x2}, score, label);
  }

  // Entries are added in the order of the indices, which is how best_of gets its order.
  void add_selected(const Detections& other, std::span<const int32_t> indices) {
    for (const int32_t i : indices) add(other.boxes[i], other.scores[i], other.labels[i]);
  }

  void add_unsuppressed(const Detections& candidates, int32_t top_k, float threshold) {
    add_selected(candidates, qopt_nms_f32(candidates.boxes, candidates.scores, top_k, threshold));
  }

  std::vector<Box> normalised_boxes(ImageSize image) const {
    // Works on a copy, so the boxes of the object stay in pixels. An edge at 100 in an image 400
    // high becomes 0.25.
    std::vector<Box> result = boxes;
    for (Box& box : result)
      box = {box.y1 / image.height, box.x1 / image.width, box.y2 / image.height,
             box.x2 / image.width};
    return result;
  }
};

// The steps that both kernels take, each of which returns 0 or a code that it has logged.
struct Stage {
  const char* name;
  _workspace_* ws;
  // Taken in the kernel itself, so that a failure in a shared step is reported for that kernel.
  LogSite site;

  int32_t refuse() const { return report_error(kQoptInvalidArgument, site); }

  // After this the inputs are NHWC floats, and reading them cannot fail.
  int32_t fetch(const TensorList& in) const {
    const bool all = std::all_of(
        in.begin(), in.end(), [](_vtensor_* t) { return f32(t, LAYOUT_NHWC, kRead) != nullptr; });
    return all ? 0 : report_error(kQoptNoData, site);
  }

  // Softmax over each group of `classes` consecutive logits.
  int32_t softmax(_vtensor_* logits, uint32_t classes, _vtensor_* result) const {
    // The logits are viewed in place as one item with `classes` channels, one group to a row: 12
    // logits of 2 classes make 6 rows. A remainder that fills no group is left out. `classes` must
    // not be 0, as it divides.
    _vtensor_ groups = vtensor_ctor_dims(ws, 0, 0, 0, 0);
    bind_f32_nhwc(&groups, f32(logits, LAYOUT_NHWC, kRead), 1, classes,
                  tensor_count(logits) / classes, 1);
    return qopt_ops_softmax_nhwc_f32(name, ws, &groups, result);
  }

  template <typename T>
  int32_t write(const std::vector<T>& values, _vtensor_* out) const {
    // An output without results has no data to ask for, and that is no failure.
    if (values.empty()) return 0;
    float* dst = f32(out, LAYOUT_NHWC, kOverwrite);
    if (dst == nullptr) return report_error(kQoptNoData, site);
    // Sizes are compared in bytes because T is either a float or a Box of floats. The memcpy below
    // relies on T being nothing but floats.
    if (tensor_count(out) * sizeof(float) < values.size() * sizeof(T)) return refuse();
    std::memcpy(dst, values.data(), values.size() * sizeof(T));
    return 0;
  }

  int32_t clear(_vtensor_* out) const {
    // An empty tensor has no data to fetch.
    if (tensor_count(out) == 0) return 0;
    float* dst = f32(out, LAYOUT_NHWC, kOverwrite);
    if (dst == nullptr) return report_error(kQoptNoData, site);
    std::fill_n(dst, tensor_count(out), 0.0f);
    return 0;
  }

  // `maps` lists the feature maps in the order of their levels. Without a map there is nothing to
  // sample, and every patch is 0.
  template <typename Param>
  int32_t crop(TensorList maps, const std::vector<Box>& normalised, const tensor_shape& image,
               const Param& param, _vtensor_* out) const {
    if (maps.empty()) return clear(out);
    _vtensor_ boxes = vtensor_ctor_dims(ws, normalised.size(), kBoxValues, 1, 1);
    if (const int32_t failure = write(normalised, &boxes)) return failure;
    // The boxes follow the maps as the last entry of the list. `maps` is this call's own copy, so
    // the pointer to the local tensor does not outlive it.
    maps.push_back(&boxes);
    // Mind the order: the image gives its width first, the patch its height first.
    const roi_align_param patches{static_cast<int32_t>(image.w), static_cast<int32_t>(image.h),
                                  param.pooled_h, param.pooled_w, param.canonical_level};
    return qopt_roi_align_multilevel_f32(name, ws, &maps, out, &patches);
  }
};

// The first `count` tensors of `list` are there.
bool has_tensors(const TensorList& list, size_t count) {
  // The size is tested first, so that begin() + count stays within the list.
  return list.size() >= count &&
         std::count(list.begin(), list.begin() + std::ptrdiff_t(count), nullptr) == 0;
}

// Gives the first `outputs` tensors the n of `results`; data of another size is dropped.
int32_t set_result_count(const TensorList& out, size_t outputs, size_t results) {
  for (_vtensor_* tensor : std::span(out).first(outputs)) {
    // Data made for another n would not fit. write later compares its values with the tensor's new
    // size, so this has to come before it.
    if (tensor->n != results) dispose(tensor);
    tensor->n = static_cast<uint32_t>(results);
  }
  // Lets a kernel without results return this call directly.
  return 0;
}

// The inputs of one pyramid level of the proposal stage.
enum LevelInput : uint8_t { kFeatures, kDeltas, kLogits, kInputsPerLevel };

_vtensor_* level_input(const TensorList& in, size_t level, LevelInput input) {
  // Levels lie one after another, three tensors each: the logits of level 2 are entry 2 * 3 + 2 =
  // 8. Asking for kFeatures of the level after the last gives the entry behind them, which is the
  // image.
  return in[level * kInputsPerLevel + input];
}

int32_t propose_level(const Stage& stage, const TensorList& in, const rcnn_proposal_param& param,
                      int32_t level, const float* anchors, Detections* found) {
  _vtensor_* deltas = level_input(in, level, kDeltas);
  _vtensor_* logits = level_input(in, level, kLogits);
  const uint32_t anchor_count = param.anchor_counts[level];
  const uint32_t boxes = anchor_count * tensor_plane_size(deltas);
  // A mismatch by itself is only logged, since surplus values are ignored. What is refused below
  // is a tensor with too few values for the boxes.
  if (boxes * kBoxValues != tensor_count(deltas)) {
    MRAX_LOG_AT(stage.site, kLogError, "rcnn %d != %d", static_cast<int32_t>(boxes * kBoxValues),
                element_count(deltas));
  }
  // Each box has a background and a foreground logit.
  if (boxes > tensor_count(deltas) / kBoxValues || boxes > tensor_count(logits) / 2)
    return stage.refuse();
  _vtensor_ probabilities = vtensor_ctor_dims(stage.ws, 0, 0, 0, 0);
  if (const int32_t failure = stage.softmax(logits, 2, &probabilities)) return failure;

  const float* pairs = f32(&probabilities, LAYOUT_NHWC, kRead);
  const float* delta = f32(deltas, LAYOUT_NHWC, kRead);
  const ImageSize image(*level_input(in, param.num_levels, kFeatures));
  for (size_t i = 0; i < boxes; ++i) {
    // Boxes run anchor by anchor within a cell, and cell by cell along the rows. With 3 anchors
    // and a width of 5, box 40 is anchor 1 of cell 13, in row 2 and column 3; a stride of 16 moves
    // it by dy 32 and dx 48.
    const auto [row, column] =
        std::div(static_cast<int>(i / anchor_count), static_cast<int>(deltas->w));
    const auto dy = static_cast<float>(param.feat_strides[level] * row);
    const auto dx = static_cast<float>(param.feat_strides[level] * column);
    const Box base = box_at(anchors, i % anchor_count);
    // The top and left bounds are coordinates, while the bottom and right ones are margins added
    // to the image size. Clipping comes before decoding, so the deltas scale with the clipped
    // extent.
    const Box anchor{std::max(base.y1 + dy, param.clip_top),
                     std::max(base.x1 + dx, param.clip_left),
                     std::min(base.y2 + dy, param.clip_bottom + image.height),
                     std::min(base.x2 + dx, param.clip_right + image.width)};
    // The second value of each pair is the foreground probability.
    found->add_decoded(anchor, delta + i * kBoxValues, image, param.min_size, pairs[2 * i + 1]);
  }
  return 0;
}

// The proposals of all levels, the last level's first.
int32_t propose(const Stage& stage, const TensorList& in, const rcnn_proposal_param& param,
                Detections* found) {
  const float* anchors = f32(param.anchors, LAYOUT_NCHW, kRead);
  if (anchors == nullptr) return report_error(kQoptNoData, stage.site);
  // The anchors of all levels share one table, level 0 first. `first` starts at the total and
  // steps back to the start of each level: counts 3, 3 and 6 give 12, then 6, 3 and 0.
  size_t first =
      std::accumulate(param.anchor_counts, param.anchor_counts + param.num_levels, size_t{0});
  if (first > tensor_count(param.anchors) / kBoxValues) return stage.refuse();
  for (int32_t level = param.num_levels - 1; level >= 0; --level) {
    first -= param.anchor_counts[level];
    if (const int32_t failure =
            propose_level(stage, in, param, level, anchors + first * kBoxValues, found))
      return failure;
  }
  return 0;
}

// The inputs of the mask stage that follow its feature maps.
enum MaskInput : uint8_t { kImage, kProposals, kClassDeltas, kClassLogits, kMaskInputs };

// The detections of every foreground class, class by class.
int32_t classify(const Stage& stage, std::span<_vtensor_* const> in,
                 const mask_postprocessor_param& param, Detections* found) {
  // Scores include the background class and deltas do not, hence classes - 1 below. The kernel has
  // already turned away fewer than 2 classes, so the subtraction cannot wrap.
  const size_t proposals = in[kProposals]->n;
  const uint32_t classes = in[kClassLogits]->c;
  if (tensor_count(in[kProposals]) < proposals * kBoxValues ||
      tensor_count(in[kClassLogits]) < proposals * classes ||
      tensor_count(in[kClassDeltas]) < proposals * (classes - 1) * kBoxValues) {
    return stage.refuse();
  }
  _vtensor_ probabilities = vtensor_ctor_dims(stage.ws, 0, 0, 0, 0);
  if (const int32_t failure = stage.softmax(in[kClassLogits], classes, &probabilities))
    return failure;

  const float* scores = f32(&probabilities, LAYOUT_NHWC, kRead);
  const float* boxes = f32(in[kProposals], LAYOUT_NHWC, kRead);
  const float* deltas = f32(in[kClassDeltas], LAYOUT_NHWC, kRead);
  for (uint32_t label = 0; label < classes - 1; ++label) {
    // A fresh list for each class, so that boxes of different classes do not suppress each other.
    Detections candidates;
    for (size_t r = 0; r < proposals; ++r) {
      // Label 0 is the first foreground class, so its score sits one place further on. With 3
      // classes, proposal 2 and label 1 read the score at 2 * 3 + 1 + 1 = 8 and the deltas from (2
      // * 2 + 1) * 4 = 20.
      candidates.add_decoded(box_at(boxes, r), deltas + (r * (classes - 1) + label) * kBoxValues,
                             ImageSize(*in[kImage]), static_cast<float>(param.min_size),
                             scores[r * classes + label + 1], static_cast<float>(label));
    }
    found->add_unsuppressed(candidates, param.max_per_class, param.nms_threshold);
  }
  return 0;
}

// Leaves the order alone when there are no more than `limit`.
Detections best_of(Detections all, int32_t limit) {
  if (std::ssize(all.scores) <= limit) return all;
  const std::vector<int32_t> order = order_by_score(all.scores);
  Detections best;
  // A negative limit keeps nothing; without the max it would turn into a huge unsigned count.
  best.add_selected(all, std::span(order).first(std::max(limit, 0)));
  return best;
}

}  // namespace

int32_t qopt_ops_rcnn_proposal_nhwc_f32(const char* name, _workspace_* ws, const TensorList* in,
                                        const TensorList* out, const rcnn_proposal_param* param) {
  enum Output : uint8_t { kBoxes, kPatches, kOutputs };
  if (!enter_kernel(ws)) return 0;
  const Stage stage{name, ws, LogSite::here()};
  const int32_t levels = param->num_levels;
  // A negative count is caught first, before it is converted to an unsigned size. The extra tensor
  // is the image.
  if (levels < 0 || !has_tensors(*in, size_t{kInputsPerLevel} * levels + 1) ||
      !has_tensors(*out, kOutputs))
    return stage.refuse();
  if (levels == 0) return set_result_count(*out, kOutputs, 0);
  if (const int32_t failure = stage.fetch(*in)) return failure;

  Detections candidates;
  if (const int32_t failure = propose(stage, *in, *param, &candidates)) return failure;
  Detections kept;
  // The levels compete with each other here, so max_proposals bounds their total.
  kept.add_unsuppressed(candidates, param->max_proposals, param->nms_threshold);

  set_result_count(*out, kOutputs, kept.boxes.size());
  if (const int32_t failure = stage.write(kept.boxes, (*out)[kBoxes])) return failure;
  // Patches come from the feature maps of level 1 and above, so a single level has none.
  TensorList maps;
  for (int32_t level = levels - 1; level >= 1; --level)
    maps.push_back(level_input(*in, level, kFeatures));
  const tensor_shape& image = *level_input(*in, levels, kFeatures);
  // Cropping takes normalised boxes, while the output tensor above was given pixels. The mask
  // kernel writes normalised boxes to its output as well.
  return stage.crop(std::move(maps), kept.normalised_boxes(ImageSize(image)), image, *param,
                    (*out)[kPatches]);
}

int32_t qopt_ops_mask_postprocessor_nhwc_f32(const char* name, _workspace_* ws,
                                             const TensorList* in, const TensorList* out,
                                             const mask_postprocessor_param* param) {
  // kCountOnly receives its n and no data.
  enum Output : uint8_t { kBoxes, kScores, kLabels, kCountOnly, kPatches, kOutputs };
  if (!enter_kernel(ws)) return 0;
  const Stage stage{name, ws, LogSite::here()};
  const int32_t maps = param->num_feature_maps;
  if (maps < 0 || !has_tensors(*in, size_t{kMaskInputs} + maps) || !has_tensors(*out, kOutputs))
    return stage.refuse();
  // The feature maps come first in the list. Without them the MaskInput values index the rest
  // directly.
  const auto heads = std::span(*in).subspan(maps);
  // Without proposals or foreground classes some inputs are empty, and have no data to fetch.
  if (heads[kProposals]->n == 0 || heads[kClassLogits]->c < 2)
    return set_result_count(*out, kOutputs, 0);
  if (const int32_t failure = stage.fetch(*in)) return failure;

  Detections found;
  if (const int32_t failure = classify(stage, heads, *param, &found)) return failure;
  found = best_of(std::move(found), param->max_detections);

  set_result_count(*out, kOutputs, found.boxes.size());
  const std::vector<Box> boxes = found.normalised_boxes(ImageSize(*heads[kImage]));
  if (const int32_t failure = stage.write(boxes, (*out)[kBoxes])) return failure;
  if (const int32_t failure = stage.write(found.scores, (*out)[kScores])) return failure;
  if (const int32_t failure = stage.write(found.labels, (*out)[kLabels])) return failure;
  // The first `maps` inputs in reverse: with 3 maps, entries 2, 1 and 0.
  return stage.crop(TensorList(in->rend() - maps, in->rend()), boxes, *heads[kImage], *param,
                    (*out)[kPatches]);
}

}  // namespace MRAX

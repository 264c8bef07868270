/*
 * Tracks the lips through preview frames. refine_lip_dl_pre puts a network's points into the
 * outline and hands over to refine_lip_sdm_pre, which crops around them, polishes them, settles
 * the inner lips, scores the result and writes it. LipsState links the frames: the last inner gap
 * helps to choose the regressors, and recent contacts and scores steady the closed flag and the
 * score. The order of calls therefore matters, and context.parts_simple restarts the histories of
 * contact and fit.
 */
#include "outline/parts/lips_preview.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "outline/geometry/pose.h"
#include "outline/parts/classifiers.h"
#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"

namespace outline {
namespace {

constexpr Indices<4> kNetworkAnchors = {75, 78, 81, 84};
constexpr Indices<10> kPatchAnchors = {67, 68, 69, 70, 75, 78, 81, 84, 89, 93};
constexpr int32_t kStages = 2;

// The points of the upper inner lip, each with the one that it faces.
constexpr std::array<std::pair<int32_t, int32_t>, 3> kInnerPairs = {{{13, 19}, {14, 18}, {15, 17}}};

// Inner gaps, in pixels of the patch.
constexpr float kTouchingGap = 1.5f;
// Between the two limits the history decides, which keeps the closed flag from flickering.
constexpr float kClearlyOpenGap = 4.5f;
constexpr float kOpenScoreGap = 15;
constexpr float kOpenRegressorGap = 25;

constexpr float kScorePoseLimit = 20;  // Degrees of yaw or downward pitch.
constexpr double kPitchDownBonus = 0.35;
constexpr float kGoodScore = 0.3f;
constexpr int32_t kMaxFrameCount = 3;
// The step hands its points on half a pixel toward the patch's right and bottom, the way its
// regressors were fitted: along the patch's axes, so that a rolled or turned face gets it toward
// the same side of the lips as an upright one.
constexpr FoPointF kOutputOffset = {0.5f, 0.5f};

// `offset`, given in pixels of the image along the patch's axes, in the image's axes.
FoPointF along_patch(const FoSimilarity& to_patch, FoPointF offset) {
  const float scale = std::hypot(to_patch.a, to_patch.b);
  // Written as a negation so that a scale that is not a number also returns here, before the
  // divisions.
  if (!(scale > 0)) return offset;
  const float c = to_patch.a / scale;
  const float s = to_patch.b / scale;
  // The inverse rotation of the similarity, without its scale. For a = 0 and b > 0 the offset
  // (0.5, 0.5) becomes (0.5, -0.5).
  return {c * offset.x + s * offset.y, c * offset.y - s * offset.x};
}

float measure_inner_gap(const LipPoints& lips) {
  return std::abs(lips[lips20::kInnerTop].y - lips[lips20::kInnerBottom].y);
}

// Enters one frame's descriptor score and gives the mean of the recent ones.
float remember_fit(float score, bool restart, PartState& state) {
  state.lips.lips_fit_score = score;
  ScoreRing& ring = state.lips.mouth_score_ring;
  if (restart) {
    ring = {kEmptyScoreHistory};
  } else {
    // Has to precede the push, after which the newest entry would be this very score.
    state.part_flags[kLipsFitDropped] = score_dropped(ring.newest(), score);
  }
  ring.push(score);
  return ring.mean_or(score);
}

// A frame raises one counter and clears the other, so both count runs: good, good, poor leaves
// high at 0 and low at 1. Runs longer than 3 stay at 3.
void count_frame(float score, LipsState& state) {
  const bool good = score >= kGoodScore;
  state.mouth_high_count = good ? std::min(state.mouth_high_count + 1, kMaxFrameCount) : 0;
  state.mouth_low_count = good ? 0 : std::min(state.mouth_low_count + 1, kMaxFrameCount);
}

}  // namespace

PartAlignment lips_network_alignment_pre(LipsNetwork network) {
  return {kNetworkAnchors, lips_net_templates[network]};
}

PartModel lips_model_pre(const PartTables& tables, bool mouth_open) {
  return {{kPatchAnchors, lips_reference_pre},
          {},
          {.descriptor = kDescriptor32,
           .stages = tables.lips_regressors_pre[mouth_open],
           .end_stage = kStages}};
}

bool settle_inner_lips(LipPoints& lips, bool restart, LipsState& state) {
  const float gap = measure_inner_gap(lips);
  if (restart) state.clear_lips_history();
  // lips_history_count is a place in the ring rather than a total. It is stored as position + 1,
  // and a full count wraps to place 0 at the next frame.
  const int32_t position = state.lips_history_count % kScoreHistoryLength;
  state.lips_history[position] = gap < kTouchingGap ? 1 : 0;
  state.lips_history_count = position + 1;

  // This frame's mark is already in the history, so touching lips count as closed at once. A gap
  // of 3 is closed only if a remembered frame was below 1.5; a gap of 5 is open whatever the
  // history holds.
  const bool closed = gap <= kClearlyOpenGap && std::ranges::count(state.lips_history, 1) > 0;
  for (const auto& [upper, lower] : kInnerPairs) {
    if (closed) {
      lips[upper] = lips[lower] = midpoint(lips[upper], lips[lower]);
    } else if (lips[upper].y > lips[lower].y) {
      std::swap(lips[upper], lips[lower]);
    }
  }
  // Measured again on the settled points, because this frame's score and the next frame's choice
  // of regressors both go by it.
  state.lips_inner_gap = measure_inner_gap(lips);
  return closed;
}

float score_lips_pre(const MouthScoreWeights& weights, const PartContext& context, float inner_gap,
                     const LipPoints& lips, SdmWork& work) {
  const auto score = [&](const DescriptorKind& kind, const int16_t* row,
                         std::span<const FoPointF> points) {
    return score_points(kind, row, work.maps, points, work.set);
  };
  // Downward pitch comes first: at pitch -25 the `down` row is used even for a wide gap or a
  // turned head. The gap comes before yaw in the same way.
  if (context.pitch < -kScorePoseLimit) {
    return static_cast<float>(score(kDescriptor15, weights.down, lips) + kPitchDownBonus);
  }
  if (inner_gap > kOpenScoreGap) return score(kDescriptor32, weights.open, lips);
  if (std::abs(context.yaw) > kScorePoseLimit) {
    return score(kDescriptor32, weights.turned, gather_points(lips, kCoreLipPoints));
  }
  return score(kDescriptor32, weights.frontal, lips);
}

FoStatus refine_lip_dl_pre(PartEngine& engine, const qelImage* frame, OutlineOut shape_in,
                           OutlineOut shape_out, float& score, FoLipsStatus& lips_status) {
  if (frame == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  const LipsNetwork network = lips_network(engine.context.yaw, engine.context.pitch);
  qelImage& patch = *engine.work.crop112;
  PartCrop crop;
  if (const FoStatus status =
          crop_part_bgr(*frame, shape_in, lips_network_alignment_pre(network), patch, crop)) {
    return status;
  }
  const float* outputs = run_network(engine.networks.lips_pre[network], patch);
  if (outputs == nullptr) return FO_STATUS_FAILED;

  // Scaled to the side of the network's crop, because `crop` maps the image to that patch and not
  // to the one the cascade uses.
  LipPoints lips = network_points<kLayoutLips>(outputs, kNetworkCropSide);
  crop.to_image(lips);
  scatter_points(lips, kLipResults, shape_in);
  // The lips just written to `shape_in` are the ones from which the cascade starts.
  return refine_lip_sdm_pre(engine, frame, shape_in, shape_out, score, lips_status);
}

FoStatus refine_lip_sdm_pre(PartEngine& engine, const qelImage* frame, OutlineIn shape_in,
                            OutlineOut shape_out, float& score, FoLipsStatus& lips_status) {
  if (frame == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  const PartContext& context = engine.context;
  LipsState& state = engine.state.lips;
  SdmWork& work = engine.work.lips;
  // lips_inner_gap is still that of the previous frame here; settle_inner_lips replaces it further
  // down.
  const PartModel model = lips_model_pre(engine.tables, state.lips_inner_gap > kOpenRegressorGap ||
                                                            context.pose_class == kPoseMouthOpen);
  PartCrop crop;
  if (const FoStatus status = crop_part(*frame, shape_in, model.alignment, work, crop))
    return status;
  LipPoints in_patch = gather_points(shape_in, kLipResults);
  crop.to_patch(in_patch);
  run_cascade(model.cascade, work.maps, in_patch, work.set);

  lips_status.flag = settle_inner_lips(in_patch, context.parts_simple, state) ? 1.0f : 0.0f;
  const float fit_score = score_lips_pre(engine.tables.mouth_score_weights_pre, context,
                                         state.lips_inner_gap, in_patch, work);
  const float mean_fit_score = remember_fit(fit_score, context.parts_simple, engine.state);

  // The copy goes to the image while `in_patch` stays, as the classifier takes the lips in both
  // coordinates.
  LipPoints lips = in_patch;
  crop.to_image(lips);
  float raw = 0;
  float smoothed = 0;
  if (const FoStatus status = score_mouth_state_pre(engine, *frame, in_patch, lips, raw, smoothed))
    return status;
  std::ranges::fill(lips_status.reserved, 0);
  // Both parts are steadied over frames: the mean of recent descriptor scores and the classifier's
  // smoothed value, not its raw one.
  score = blend_lips_scores(mean_fit_score, smoothed);
  count_frame(score, state);
  // Added after the classifier has run, so that it judges the lips without the offset.
  const FoPointF offset = along_patch(crop.similarity, kOutputOffset);
  for (FoPointF& point : lips) point = point + offset;
  scatter_points(lips, kLipResults, shape_out);
  return FO_STATUS_OK;
}

}  // namespace outline

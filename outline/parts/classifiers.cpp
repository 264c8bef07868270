/*
 * Judges how well an eye, an eyebrow or the mouth has been placed. A few anchor points of the part
 * are warped onto reference positions to cut a colour patch, a network runs on that patch, and the
 * score is one minus its first output. The preview mouth score is also smoothed over frames
 * through the history in engine.state.lips. The patches live in engine.work and are overwritten by
 * the next call for the same part, and the two mouth scorers share one, so those must not run at
 * the same time.
 */
#include "outline/parts/classifiers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "outline/geometry/colour_warp.h"
#include "outline/parts/part_crop.h"
#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"
#include "platform/saturate.h"
#include "src/imgproc/qel_resize.h"

namespace outline {
namespace {

using platform::trunc_to;

// Positions within the part's own points, in the order of the reference points that they are
// warped onto. The two orders must stay in step.
constexpr Indices<4> kEyeAnchors = {0, 3, 6, 9};
constexpr PerSide<Indices<4>> kEyebrowAnchors = {{0, 3, 5, 8}, {0, 2, 5, 8}};
constexpr Indices<5> kMouthAnchors = {0, 2, 4, 6, 9};

constexpr FoPointF kEyebrowMargin = {10, 15};
constexpr float kMouthMargin = 10;

constexpr double kMouthJump = 0.3;
// With fewer valid scores than this in the history no jump is suspected, so the first scores of a
// face all count.
constexpr int32_t kScoresToJudgeJump = 4;

// Integer division drops the odd pixel: 47 gives 46, and 1 gives 0.
constexpr int32_t even(int32_t size) { return size / 2 * 2; }

// Clears whole rows of the first plane, padding included, which needs a positive pitch.
void clear_pixels(const qelImage& image) {
  std::memset(image.data[0], 0, static_cast<size_t>(image.pitch[0]) * image.height);
}

// A warp that fails writes nothing, and so leaves the patch black.
template <size_t N>
void warp_patch(const qelImage& frame, const Points<N>& anchors, const Points<N>& reference,
                qelImage& patch) {
  clear_pixels(patch);
  // Required by the warp but not used afterwards, since a classifier gives no points to map back.
  FoSimilarity similarity;
  warp_bgr_by_similarity(&patch, &frame, anchors.data(), reference.data(), N, &similarity);
}

// Warps into a width x height image and scales that into `patch`, which stays black if either
// cannot read its input. False when memory ran out, for the image or inside the scaling.
template <size_t N>
bool warp_and_scale(const qelImage& frame, const Points<N>& anchors, const Points<N>& reference,
                    int32_t width, int32_t height, qelImage& patch) {
  qel::Image large(width, height, QEL_FORMAT_BGR);
  if (!large) return false;
  warp_patch(frame, anchors, reference, *large);
  // Without this, a scaling that writes nothing would leave the pixels of an earlier call to be
  // scored.
  clear_pixels(patch);
  return qelResize(large.get(), &patch, QEL_RESIZE_BILINEAR) != QEL_OUT_OF_MEMORY;
}

// An output of 0.1 gives a score of 0.9. When the network does not run, `score` is left alone, so
// a default set by the caller stands.
FoStatus classify(const NetworkFunction& classifier, const qelImage& patch, float& score) {
  const float* outputs = run_network(classifier, patch);
  if (outputs == nullptr) return FO_STATUS_FAILED;
  score = 1.0f - outputs[0];
  return FO_STATUS_OK;
}

FoStatus classify_mouth(const NetworkFunction& classifier, const qelImage& frame,
                        const LipPoints& patch_points, const LipPoints& image_points,
                        qelImage& patch, float& score) {
  if (!cut_mouth_patch(frame, patch_points, image_points, patch)) return FO_STATUS_FAILED;
  return classify(classifier, patch, score);
}

}  // namespace

FoFaceBox mouth_patch_box(const LipPoints& patch_points) {
  constexpr float kLast = kFrameSide - 1;
  const auto [low, high] = bounds_of(patch_points);
  const float left = std::max(low.x - kMouthMargin, 0.0f);
  const float top = std::max(low.y - kMouthMargin, 0.0f);
  const float right = std::min(high.x + kMouthMargin, kLast);
  const float bottom = std::min(high.y + kMouthMargin, kLast);
  const int32_t width = trunc_to<int16_t>(right - left + 1);
  int32_t height = trunc_to<int16_t>(bottom - top + 1);
  // A box of 100 x 40 is too flat, as 300 > 200, and becomes 100 x 60 about the same centre. It is
  // not clamped again and may reach past the patch.
  if (width > height && 3 * width > 5 * height) height = 3 * width / 5;
  return {trunc_to((double{left} + right) / 2 - width / 2.0),
          trunc_to((double{top} + bottom) / 2 - height / 2.0), even(width), even(height)};
}

void cut_eye_patch(const qelImage& frame, const EyePoints& eye, Side side, qelImage& patch) {
  Points<4> reference = eye_template;
  // Shrinks the template to the classifier's side, so the eye is warped straight to its final
  // size, without the larger image that the other parts go through.
  for (FoPointF& point : reference) point = point * kClassifierSide / kFrameSide;
  warp_patch(frame, gather_points(eye, kEyeAnchors), reference, patch);
  if (side != kLeftSide) mirror_pixels(patch);
}

bool cut_eyebrow_patch(const qelImage& frame, const EyebrowPoints& eyebrow, Side side,
                       qelImage& patch) {
  Points<4> reference = eyebrow_templates[side];
  const auto [low, high] = bounds_of(reference);
  const FoPointF origin = low - kEyebrowMargin;
  // The added 1 turns a distance between pixels into a count: from 5 to 14 there are 10 pixels.
  const FoPointF size = high + kEyebrowMargin - origin + FoPointF{1, 1};
  // Moves the template into the box, where its leftmost point is 10 pixels from the edge and its
  // topmost 15.
  for (FoPointF& point : reference) point = point - origin;
  if (!warp_and_scale(frame, gather_points(eyebrow, kEyebrowAnchors[side]), reference,
                      even(trunc_to(size.x)), even(trunc_to(size.y)), patch)) {
    return false;
  }
  if (side != kLeftSide) mirror_pixels(patch);
  return true;
}

bool cut_mouth_patch(const qelImage& frame, const LipPoints& patch_points,
                     const LipPoints& image_points, qelImage& patch) {
  const FoFaceBox box = mouth_patch_box(patch_points);
  // The sides are even by now, so below 2 means zero or negative, and no image can be made.
  if (box.width < 2 || box.height < 2) return false;
  // The lips in their own patch are the target of the warp and those in the frame its source, so
  // there is no fixed template as for the other parts.
  Points<5> reference = gather_points(patch_points, kMouthAnchors);
  for (FoPointF& point : reference) {
    point = {std::trunc(point.x - static_cast<float>(box.x)),
             std::trunc(point.y - static_cast<float>(box.y))};
  }
  return warp_and_scale(frame, gather_points(image_points, kMouthAnchors), reference, box.width,
                        box.height, patch);
}

FoStatus score_eye_state(PartEngine& engine, const qelImage* frame, const EyePoints& eye, Side side,
                         float& score) {
  // Set before anything can fail, so that the failing returns leave 1 behind.
  score = 1.0f;
  if (frame == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  qelImage& patch = *engine.work.patch_images.eye[side];
  cut_eye_patch(*frame, eye, side, patch);
  return classify(engine.networks.eye[side], patch, score);
}

FoStatus score_eyebrow_state(PartEngine& engine, const qelImage* frame,
                             const EyebrowPoints& eyebrow, Side side, float& score) {
  score = 1.0f;
  if (frame == nullptr) return FO_STATUS_UNSUPPORTED;
  qelImage& patch = *engine.work.patch_images.eyebrow[side];
  if (!cut_eyebrow_patch(*frame, eyebrow, side, patch)) return FO_STATUS_FAILED;
  return classify(engine.networks.eyebrow, patch, score);
}

FoStatus score_mouth_state_cap(PartEngine& engine, const qelImage& frame,
                               const LipPoints& patch_points, const LipPoints& image_points,
                               float& score) {
  return classify_mouth(engine.networks.mouth_cap, frame, patch_points, image_points,
                        *engine.work.patch_images.mouth, score);
}

FoStatus score_mouth_state_pre(PartEngine& engine, const qelImage& frame,
                               const LipPoints& patch_points, const LipPoints& image_points,
                               float& score, float& smoothed) {
  // A failed frame returns before the history is touched, so it neither shifts nor clears it.
  if (const FoStatus status =
          classify_mouth(engine.networks.mouth_pre, frame, patch_points, image_points,
                         *engine.work.patch_images.mouth, score)) {
    return status;
  }
  ScoreHistory& history = engine.state.lips.mouth_state_history;
  if (engine.context.parts_simple) {
    // The mean then covers this frame's score alone.
    history = kEmptyScoreHistory;
  } else {
    // Compares with the last score, so it must come before smooth_mouth_state replaces that.
    engine.state.part_flags[kMouthStateDropped] = score_dropped(history[0], score);
  }
  smoothed = smooth_mouth_state(score, engine.state.lips);
  return FO_STATUS_OK;
}

// Take a history of 0.9 throughout and a score of 0.2. It is entered but jumps, so the mean stays
// 0.9. If 0.9 follows, it overwrites the 0.2 as a spike; if 0.2 follows, the change is real, and
// both low scores count in the mean.
float smooth_mouth_state(float score, LipsState& state) {
  ScoreHistory& history = state.mouth_state_history;
  // The last change sets the direction: after a fall only a rise of more than kMouthJump turns
  // back, and after a rise only such a fall.
  const bool turns_back =
      history[0] >= history[1] ? score + kMouthJump < history[0] : score - kMouthJump > history[0];
  const bool was_spike =
      count_valid_scores(history) >= kScoresToJudgeJump && !state.mouth_flag && turns_back;
  if (!was_spike) std::shift_right(history.begin(), history.end(), 1);
  history[0] = score;

  const bool jumps = count_valid_scores(history) >= kScoresToJudgeJump &&
                     (history[1] - kMouthJump > score || history[1] + kMouthJump < score);
  // False tells the next call that the newest entry jumped and may still prove to be a spike.
  state.mouth_flag = !jumps;
  return mean_valid_score(std::span(history).subspan(jumps ? 1 : 0), score);
}

}  // namespace outline

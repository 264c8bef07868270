/*
 * Decides from part scores and drop flags whether an outline still lies on a face. Dropped eyes
 * together with a dropped mouth lose it at once. Otherwise a lone face must pass a floor on its
 * face score and a count of clear parts, while one of several needs a single fair score.
 */
#include "outline/flow/face_validity.h"

#include <algorithm>

#include "outline/landmarks/face_scores.h"

namespace outline {
namespace {

constexpr double kMinFaceScore = 0.15;
constexpr double kFairScore = 0.6;

// One dropped eye and one of the two mouth flags suffice; flags from the eyes alone, or the mouth
// alone, leave the decision to the scores.
bool have_eyes_and_mouth_dropped(const PartState& parts) {
  const auto& dropped = parts.part_flags;
  return (dropped[kLeftEyeDropped] || dropped[kRightEyeDropped]) &&
         (dropped[kLipsFitDropped] || dropped[kMouthStateDropped]);
}

bool has_any_fair_score(const FoPartScores& scores) {
  return std::any_of(scores.values, scores.values + FO_SCORE_RIGHT_EYE_2,
                     [](float score) { return score > kFairScore; });
}

// One clear part is enough only if its descriptors agree with its classifier. The nose has no
// classifier to agree with.
bool has_enough_clear_parts(const FoPartScores& scores, const PartState& parts) {
  const int32_t count = count_clear_parts(scores);
  // A count of 0 fails and 2 or more pass; only a count of 1 reaches the checks below.
  if (count != 1) return count > 1;
  const auto is_unconfirmed = [&scores](FoScoreSlot slot, float fit_score) {
    return scores.values[slot] > kClearPartScore && fit_score < kClearPartScore;
  };
  return !is_unconfirmed(FO_SCORE_LIPS, parts.lips.lips_fit_score) &&
         !is_unconfirmed(FO_SCORE_RIGHT_EYE, parts.right_eye_fit_score) &&
         !is_unconfirmed(FO_SCORE_LEFT_EYE, parts.left_eye_fit_score);
}

}  // namespace

FoStatus check_face_valid_pre(const FoPartScores& scores, const PartState& parts, bool multi_face) {
  if (have_eyes_and_mouth_dropped(parts)) return FO_STATUS_FACE_LOST;
  const bool valid = multi_face ? has_any_fair_score(scores)
                                : scores.values[FO_SCORE_FACE] >= kMinFaceScore &&
                                      has_enough_clear_parts(scores, parts);
  return valid ? FO_STATUS_OK : FO_STATUS_FACE_LOST;
}

}  // namespace outline

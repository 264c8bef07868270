/*
 * Smooths scores over frames and turns them into verdicts on whether a face is held. What must
 * last between frames sits in the Confirmation, TrackHistory and score rings that the caller
 * keeps, so the results depend on calling once per frame and in frame order.
 */
#include "outline/landmarks/face_scores.h"

#include <algorithm>
#include <cmath>

namespace outline {
namespace {

constexpr int32_t kFramesToChangeVerdict = 2;

// The weight of a ring's mean against a new score that lies `rise` above it.
double weight_after_fall(double rise) { return 0.5 + 0.25 * std::max(rise, -1.0); }

double left_mean_weight(double rise) {
  if (rise < 0) return weight_after_fall(rise);
  return rise > 1 ? 0.5 : 0.5 + rise - rise * rise;
}

// Steps up from 0.525 at a rise of 0.2 to 0.75 just above it, then drops to 0 at 1, where the new
// score stands alone.
double right_mean_weight(double rise) {
  if (rise < 0) return weight_after_fall(rise);
  if (rise <= 0.2) return 0.5 + 0.125 * rise;
  return rise > 1 ? 0 : 0.9375 - 0.9375 * rise;
}

double penalty(double score) {
  if (score > 0.8) return 0;
  if (score > 0.6) return 0.1;
  return score > 0.4 ? 0.15 : 0.2;
}

// With a left mean of 0.6 and a score of 0.8, the weight is 0.66, the blend 0.668 and the penalty
// 0.1, so 0.568 is returned and pushed. Later means therefore include the penalty. An empty ring
// skips the blend but not the penalty.
void blend_brow_score(float& score, ScoreRing& ring, double (*mean_weight)(double)) {
  if (ring.count() > 0) {
    const float mean = ring.mean_or(score);
    const auto weight = static_cast<float>(mean_weight(score - mean));
    score = mean * weight + score * (1 - weight);
  }
  score = static_cast<float>(score - penalty(score));
  ring.push(score);
}

}  // namespace

void RegionScores::write_to(FoPartScores& scores) const {
  scores.values[FO_SCORE_FACE] = face_score;
  scores.values[FO_SCORE_LEFT_EYEBROW] = brow_scores[0];
  scores.values[FO_SCORE_RIGHT_EYEBROW] = brow_scores[1];
  scores.values[FO_SCORE_NOSE] = nose_score;
}

bool Confirmation::update(float face_score, float threshold) {
  // Read before the counters change, since afterwards one of them is above zero.
  const bool fresh = high_score_count == 0 && low_score_count == 0;
  if (face_score < threshold) {
    high_score_count = 0;
    low_score_count = std::min(low_score_count + 1, kFramesToChangeVerdict);
    if (low_score_count == kFramesToChangeVerdict) face_confirmed = false;
  } else {
    low_score_count = 0;
    high_score_count = std::min(high_score_count + 1, kFramesToChangeVerdict);
    if (fresh || high_score_count == kFramesToChangeVerdict) face_confirmed = true;
  }
  return face_confirmed;
}

void TrackHistory::record_detection(bool held) {
  entries[position] = held;
  position = 0;
}

void TrackHistory::record_tracking(bool held) {
  entries[position] = held;
  position = 1 - position;
}

float face_score_with_brows(const RegionScores& scores) {
  const auto [left, right] = scores.brow_scores;
  return left >= 0.7f && right > 0.7f ? 0.65f : scores.face_score;
}

// Pitches from -20 to -10 change nothing. At pitch 0 and yaw 10, a score of 0.42 becomes 0.37.
float face_score_with_pose(float face_score, const FoHeadPose& pose) {
  if (std::abs(pose.yaw) < 25) {
    if (pose.pitch < -20) return static_cast<float>(face_score + 0.05);
    if (pose.pitch > -10) return static_cast<float>(face_score - 0.05);
  }
  return face_score;
}

int32_t count_clear_parts(const FoPartScores& scores) {
  int32_t count = 0;
  for (int32_t slot : {FO_SCORE_LEFT_EYE, FO_SCORE_RIGHT_EYE, FO_SCORE_NOSE, FO_SCORE_LIPS}) {
    count += scores.values[slot] > kClearPartScore;
  }
  return count;
}

void blend_brow_scores(std::array<float, 2>& brow_scores, BrowScoreHistory& history) {
  blend_brow_score(brow_scores[0], history[0], left_mean_weight);
  blend_brow_score(brow_scores[1], history[1], right_mean_weight);
}

std::array<float, 2> average_brow_scores(const std::array<float, 2>& brow_scores,
                                         BrowScoreHistory& history) {
  const auto [left, right] = brow_scores;
  history[0].push(left);
  history[1].push(right);
  // The right mean counts only while its ring's sum is positive; otherwise this frame's score is
  // returned.
  return {history[0].mean_or(left), history[1].sum() > 0 ? history[1].mean_or(right) : right};
}

}  // namespace outline

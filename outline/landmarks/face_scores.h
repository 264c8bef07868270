// What the landmark steps make of their scores: whether the face is held, and eyebrow scores
// that do not flicker.
#pragma once

#include <array>
#include <cstdint>

#include "outline/sdm/score_ring.h"
#include "qel_outline.h"

namespace outline {

inline constexpr float kDetectThreshold = 0.4f;
inline constexpr float kTrackThreshold = 0.2f;
inline constexpr double kClearPartScore = 0.7;

struct RegionScores {
  float face_score = 0;
  std::array<float, 2> brow_scores{};  // Left, right.
  float nose_score = 0;

  // Leaves the slots of the other parts alone.
  void write_to(FoPartScores& scores) const;
};

// It takes two frames in a row to change the verdict, except that the first frame of a fresh record
// may confirm. An engine starts a fresh one with each new face.
struct Confirmation {
  int32_t low_score_count = 0;
  int32_t high_score_count = 0;
  bool face_confirmed = false;

  // Returns the verdict after this frame.
  bool update(float face_score, float threshold);
};

// Whether the last two tracked frames held the face.
struct TrackHistory {
  std::array<bool, 2> entries{};
  int32_t position = 0;

  void record_detection(bool held);
  void record_tracking(bool held);
  bool held_lately() const { return entries[0] || entries[1]; }
};

// Two clear eyebrows vouch for a face whose own score is low, as behind a mask.
float face_score_with_brows(const RegionScores& scores);

// Evens out what the pitch of a frontal head does to a fit's score.
float face_score_with_pose(float face_score, const FoHeadPose& pose);

// How many of the two eyes, the nose and the lips scored above kClearPartScore.
int32_t count_clear_parts(const FoPartScores& scores);

using BrowScoreHistory = std::array<ScoreRing, 2>;

// After tracking by network: blends each score with its ring's mean, lowers one that is not high,
// and pushes the result. The two sides blend by different rules.
void blend_brow_scores(std::array<float, 2>& brow_scores, BrowScoreHistory& history);

// After regression: pushes each score and gives the rings' means.
std::array<float, 2> average_brow_scores(const std::array<float, 2>& brow_scores,
                                         BrowScoreHistory& history);

}  // namespace outline

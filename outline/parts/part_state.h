// What the part steps know of a face, and what the preview steps remember of it between frames.
#pragma once

#include <array>
#include <cstdint>

#include "outline/parts/part_layout.h"
#include "outline/sdm/cascade.h"
#include "outline/sdm/score_ring.h"
#include "qel_outline.h"

namespace outline {

// What the landmark step found. The part steps only read it.
struct PartContext {
  float yaw = 0;  // Degrees.
  float pitch = 0;
  int32_t pose_class = 0;  // From check_face_pose; kPoseMouthOpen is the one that matters.

  // Preview.
  bool parts_simple = false;  // The face was just detected: histories restart, nothing is smoothed.
  int32_t crop_size = 0;      // Image pixels across the landmark step's working frame.

  // Capture.
  float mouth_gap = 0;  // Pixels of the landmark step's working frame.
  float lip_height = 0;
  int32_t sdm_iterations = kSdmIterations;  // At most kSdmIterations.
};

// Where the pupil stands between the corners of the eye.
enum Gaze : int32_t { kGazeAhead = 0, kGazeLeft = 1, kGazeRight = 2 };

// The eye classifier's scores and the gaze, of the latest frame and the one before.
struct GazeHistory {
  PerSide<float> eye_cls_last{};
  PerSide<float> eye_cls_prev{};
  PerSide<Gaze> gaze_last{};
  PerSide<Gaze> gaze_prev{};
};

struct LipsState {
  float lips_inner_gap = 0;  // Pixels of the lips patch.
  float lips_fit_score = 0;
  ScoreRing mouth_score_ring = {kEmptyScoreHistory};

  // Whether the lips were closed (1) or not (0); -1 is no entry.
  std::array<int32_t, kScoreHistoryLength> lips_history{};
  int32_t lips_history_count = 0;

  // Frames in a row with a poor and with a good score, up to 3.
  int32_t mouth_low_count = 0;
  int32_t mouth_high_count = 0;

  // The mouth classifier's scores, newest first, and whether the newest was steady.
  ScoreHistory mouth_state_history = kEmptyScoreHistory;
  bool mouth_flag = false;

  void clear_lips_history() {
    lips_history.fill(-1);
    lips_history_count = 0;
  }
};

// Indices of PartState::part_flags.
enum DropFlag : int32_t {
  kLipsFitDropped = 0,
  kLeftEyeDropped = 1,
  kRightEyeDropped = 2,
  kMouthStateDropped = 3,
};

// Each step writes only the members of its own part and side.
struct PartState {
  PerSide<EyebrowPoints> brow_prev_points{};
  NosePoints nose_prev_points{};

  PerSide<ScoreRing> eye_score_ring{};
  float left_eye_fit_score = 0;
  float right_eye_fit_score = 0;
  GazeHistory gaze;

  LipsState lips;

  std::array<int32_t, 4> part_flags{};  // 1 when that score fell sharply on its latest frame.
};

}  // namespace outline

// Runs every scene through the five exports on several threads and keeps what each face got.
// Capture reuses one handle per thread and sub-mode, since it treats every call as a picture of its
// own; preview loads a fresh handle for each scene and reads the third of three equal frames, and
// one for each clip.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/accuracy/scenes.h"

namespace accuracy {

inline constexpr uint32_t kSubmodeCount = 6;
inline constexpr int32_t kPreviewFrames = 3;
inline constexpr Condition kConditions[] = {Condition::kUpright, Condition::kNv21,
                                            Condition::kTurn90,  Condition::kTurn180,
                                            Condition::kTurn270, Condition::kPair};
inline constexpr int32_t kConditionCount = std::size(kConditions);
inline constexpr Emptiness kEmptinesses[] = {Emptiness::kFlat, Emptiness::kNoise,
                                             Emptiness::kScenery};

struct Outcome {
  bool measured = false;
  FoStatus status = FO_STATUS_FAILED;
  double error = 0;  // percent of the side
  PartErrors part_errors{};
  double yaw = 0, pitch = 0;
  bool lips_closed = false;    // preview sub-mode 3 only
  std::vector<Point> offsets;  // found minus labelled, in the frame, for each point with status 0
};

struct Plan {
  int32_t threads = 4;
  int32_t every = 1;            // every n-th face outside the upright BGR frames
  int32_t empty_per_kind = 60;  // frames of each kind with no face, per sub-mode
  int32_t clip_every = 10;      // a clip of every n-th face, per preview sub-mode
};

struct Measurements {
  // [condition][sub-mode][face]; a face left out by the plan stays unmeasured.
  std::vector<Outcome> labelled[kConditionCount][kSubmodeCount];
  // [sub-mode], kinds one after the other.
  std::vector<FoStatus> empty[kSubmodeCount];
  // [sub-mode][face][frame], empty for capture and for faces without a clip.
  std::vector<std::vector<Outcome>> clips[kSubmodeCount];
};

Measurements measure(const std::vector<LabelledFace>& faces, const std::vector<Photo>& photos,
                     const Plan& plan);

}  // namespace accuracy

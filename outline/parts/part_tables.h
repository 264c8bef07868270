// The trained tables of the part steps. The steps read them through this record, so that tests and
// the training recipe can hand them tables of their own. Shapes are in pixels of the part's
// 200 x 200 patch; a regressor pointer is a whole cascade, as Cascade::stages takes it.
#pragma once

#include <array>
#include <cstdint>

#include "outline/parts/part_layout.h"

namespace outline {

// A big pose shows the part from the far side of a turned head.
enum PartPose : int32_t { kNormalPose, kBigPose, kPartPoseCount };

enum NoseSetPre : int32_t { kNoseTurnedPre, kNoseDownPre, kNoseFrontalPre, kNoseSetPreCount };
enum NoseSet : int32_t {
  kNoseYawNegative,
  kNoseYawPositive,
  kNoseDown,
  kNoseFrontal,
  kNoseSetCount
};

struct NoseModelSet {
  NosePoints start;
  const int16_t* regressors;
};

struct MouthScoreWeights {
  const int16_t* down;
  const int16_t* open;
  const int16_t* frontal;
  const int16_t* turned;
};

// Rows of lips_start_shapes and lips_reference_sets. Rows 1 and 4 are not used.
enum LipsSet : int32_t {
  kLipsSetFrontal = 0,
  kLipsSetOpen = 2,
  kLipsSetDown = 3,
  kLipsSetYawNegative = 5,
  kLipsSetYawPositive = 6,
  kLipsSetCount = 7,
};

// Where the four lowest nose points and kCoreLipPoints lie in the lips patch.
using LipsReference = Points<10>;

struct PartTables {
  // Preview.
  std::array<EyebrowPoints, kPartPoseCount> eyebrow_start_shapes_pre;
  std::array<const int16_t*, kPartPoseCount> eyebrow_regressors_pre;
  std::array<EyePoints, kPartPoseCount> eye_start_shapes_pre;
  std::array<const int16_t*, kPartPoseCount> eye_regressors_pre;
  const int16_t* eye_score_weights_pre;
  std::array<NoseModelSet, kNoseSetPreCount> nose_model_sets_pre;
  const int16_t* nose_score_weights_pre;
  std::array<const int16_t*, 2> lips_regressors_pre;  // For a closed and for an open mouth.
  MouthScoreWeights mouth_score_weights_pre;

  // Both modes.
  const int16_t* eyebrow_score_weights;

  // Capture.
  const int16_t* eyebrow_regressors;
  const int16_t* eye_regressors;
  std::array<NoseModelSet, kNoseSetCount> nose_model_sets;
  const int16_t* nose_score_weights;
  std::array<NoseAndLipPoints, kLipsSetCount> lips_start_shapes;
  std::array<LipsReference, kLipsSetCount> lips_reference_sets;
  NoseAndLipPoints lips_open_side_shape;
  const int16_t* lips_regressors_frontal;
  const int16_t* lips_regressors_down;
  const int16_t* lips_regressors_side;
  const int16_t* lips_regressors_closed;
  const int16_t* lips_regressors_open_side;
  const int16_t* lips_score_weights;
};

// The tables of data/. A start shape that is all zero there becomes the part's frontal shape.
PartTables trained_part_tables();

// Sets lips_reference_sets from lips_start_shapes. The frontal and the yaw-positive rows are fixed.
void derive_lips_reference_sets(PartTables& tables);

}  // namespace outline

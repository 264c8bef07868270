// The trained tables of the landmark steps. An engine reads them through this record, so that tests
// and the training recipe can hand it tables of their own.
#pragma once

#include <array>
#include <cstdint>

#include "outline/geometry/pose.h"
#include "outline/landmarks/pose_class.h"
#include "outline/landmarks/shapes.h"

namespace outline {

// One cascade for each model_set_of() a class.
using CascadeSets = std::array<const int16_t*, kModelSetCount>;

struct LandmarkTables {
  // Class shapes: seven rows of 41 x, y pairs, by PoseClass.
  const float* track_box_shapes;  // In the 112 x 112 crop; the others in the working frame.
  const float* track_start_shapes;
  const float* pose_class_mean_shapes;

  // Cascades: five stages of 82 x 2953.
  const int16_t* fit_stage_regressors;
  const int16_t* normface_stage_regressors;
  CascadeSets refine_stage_regressors;
  CascadeSets track_stage_regressors;

  // Score rows: 72 weights for each point that they rate.
  const int16_t* face_score_weights;
  const int16_t* brow_region_weights;
  const int16_t* nose_region_weights;
  const int16_t* outline_face_weights;
  const int16_t* outline_contour_weights;

  PoseTables pose;
};

LandmarkTables trained_landmark_tables();

Shape41 class_shape(const float* class_shapes, PoseClass pose_class);

}  // namespace outline

// The classes by which a step picks its network, start shape and regressors. The limits depend on
// the class before, so that a head near a limit does not flip between two models.
#pragma once

#include <cstdint>

#include "outline/landmarks/shapes.h"
#include "qel_outline.h"

namespace outline {

// The values index the rows of the class shapes.
enum PoseClass : int32_t {
  kClassNone = -1,
  kClassFrontal = 0,
  kClassMouthOpen = 2,
  kClassPitchDown = 3,
  kClassYawNegative = 5,
  kClassYawPositive = 6,
};

inline constexpr int32_t kModelSetCount = 4;

// Which of a step's four models serves the class: frontal (the open mouth too), pitch down,
// negative yaw, positive yaw.
constexpr int32_t model_set_of(PoseClass pose_class) {
  switch (pose_class) {
    case kClassPitchDown: return 1;
    case kClassYawNegative: return 2;
    case kClassYawPositive: return 3;
    default: return 0;
  }
}

// The distance between the inner lips. The classes take it in pixels of the working frame.
double inner_lip_gap(const Shape41& shape);

// For capture's second fit, which has no class before.
PoseClass choose_refine_class(const FoHeadPose& pose, double lip_gap);

// For tracking by network.
PoseClass choose_network_class(PoseClass previous, const FoHeadPose& pose, double lip_gap);

// For tracking by regression, which leaves a class only on the fifth frame that asks for another.
// `track_class_count` counts those frames; only a frame that agrees with `previous` clears it.
PoseClass choose_regression_class(PoseClass previous, const FoHeadPose& pose, double lip_gap,
                                  int32_t& track_class_count);

}  // namespace outline

/*
 * Carries an engine from the core landmarks to a full outline, all on `engine.shape`. Densifying
 * comes first, because the pose is estimated from the points it writes. After that either the part
 * steps run, on the context that is packed here, or the remaining points and scores are derived
 * from what is already there.
 */
#include "outline/flow/outline_steps.h"

#include <cstdint>

namespace outline {
namespace {

// Positions within the parts of the result.
constexpr int32_t kEyebrowRightEnd = 5;
constexpr int32_t kEyeRightCorner = 6;
constexpr int32_t kNoseLeftWing = 3;
constexpr int32_t kNoseRightWing = 8;

// With eye corners at x = 10 and x = 18 the centre is 14, and the three pupil points get x = 12,
// 14 and 16.
void derive_pupil(Shape103& shape, IndexRange eye, IndexRange pupil) {
  const FoPointF left = shape[eye.first];
  const FoPointF right = shape[eye.first + kEyeRightCorner];
  const FoPointF centre = midpoint(left, right);
  shape[pupil.first] = midpoint(left, centre);
  shape[pupil.first + 1] = centre;
  shape[pupil.last()] = midpoint(right, centre);
}

}  // namespace

FoStatus densify_outline(FoFaceEngine& engine, const Shape41& core) {
  return densify_landmarks(&engine.landmarks.spline_work, core.data(), kLayoutShape41,
                           engine.shape.data(), kLayoutDense);
}

void estimate_outline_pose(FoFaceEngine& engine, const qelImage& image) {
  estimate_head_pose(engine.shape.data(), image.width, image.height, kLayoutDense,
                     &engine.result.pose, engine.landmarks.tables.pose);
}

// Replaces the whole context with values of the current fit, so it has to follow the landmark step
// and precede any part step.
void brief_parts(FoFaceEngine& engine, const FoHeadPose& pose) {
  const LandmarkEngine& landmarks = engine.landmarks;
  engine.parts.context = {.yaw = pose.yaw,
                          .pitch = pose.pitch,
                          .pose_class = landmarks.fit.pose_class,
                          .parts_simple = landmarks.tracking.parts_simple,
                          .crop_size = landmarks.fit.crop.crop_box.width,
                          .mouth_gap = landmarks.fit.mouth_gap,
                          .lip_height = landmarks.fit.lip_height,
                          .sdm_iterations = landmarks.regression.sdm_iterations};
}

// Needs the dense points and the face score of this frame, since it only copies and averages them.
// Eyebrow and nose scores are left as they were.
void derive_parts(Shape103& shape, FoPartScores& scores) {
  using namespace shape103;
  derive_pupil(shape, kLeftEye, kLeftPupil);
  derive_pupil(shape, kRightEye, kRightPupil);
  shape[kNoseExtra.first] =
      midpoint(shape[kLeftEyebrow.first + kEyebrowRightEnd], shape[kRightEyebrow.first]);
  shape[kNoseExtra.last()] =
      midpoint(shape[kNose.first + kNoseLeftWing], shape[kNose.first + kNoseRightWing]);
  for (int32_t slot : {FO_SCORE_CONTOUR, FO_SCORE_LEFT_EYE, FO_SCORE_RIGHT_EYE, FO_SCORE_LIPS,
                       FO_SCORE_LEFT_EYE_2, FO_SCORE_RIGHT_EYE_2}) {
    scores.values[slot] = scores.values[FO_SCORE_FACE];
  }
}

}  // namespace outline

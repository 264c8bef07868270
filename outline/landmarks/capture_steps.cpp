/*
 * Finds the 41 core points of a face in a still image, by network or by regression, and later
 * scores the outline built from them. The network way is done in one call. The regression way
 * takes two: the refinement picks its start shape from the track_shape41 and frame_shape41 that
 * the first fit left in the engine. Both ways end with face_similarity in engine.fit, and the
 * scoring uses it to carry the outline back into the working frame. A step that fails returns at
 * once.
 */
#include "outline/landmarks/capture_steps.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "outline/geometry/shape_fixes.h"
#include "outline/landmarks/fitting.h"

namespace outline {
namespace {

constexpr double kLevelRoll = 0.08726;  // Radians: five degrees.

Shape41 core_of(const Shape51& shape) {
  Shape41 core;
  for (int32_t i = 0; i < kLayoutShape41; ++i) core[i] = shape[shape51_index(i)];
  return core;
}

// Y grows downward, so a larger y lies lower: lids averaging y 130 against a nose point at 120
// give true, and equal heights give false.
bool are_eyes_below_nose(const Shape41& in_frame) {
  const FoPointF lower_lids =
      midpoint(in_frame[shape41::kLeftEye.last()], in_frame[shape41::kRightEye.last()]);
  return lower_lids.y > in_frame[shape41::kNose.first + 1].y;
}

}  // namespace

FoStatus fit_landmarks_cnn_cap(LandmarkEngine& engine, const qelImage& image,
                               const FaceRequest& face, Shape41& core, Shape51& net51) {
  FaceAlignment alignment;
  // A face that would not align is taken for a bad rectangle.
  if (const FoStatus status = engine.networks.normface5(image, face.box, face.code, alignment))
    return status == FO_STATUS_FAILED ? status : FoStatus{FO_STATUS_INVALID_ARGUMENT};
  if (const FoStatus status = crop_network_face(image, alignment, *engine.face_image, engine.work))
    return status;
  const float* outputs = run_network(engine.networks.landmark51, *engine.face_image);
  if (!outputs) return FO_STATUS_FAILED;

  Shape51 in_frame = network_points<kLayoutShape51>(outputs, kFrameSide);
  // Tested on the network's own points, because the next line may replace them with the mean
  // shape, which says nothing about this face.
  if (are_eyes_below_nose(core_of(in_frame))) return FO_STATUS_UNSUPPORTED;
  if (is_shape_too_flat(in_frame.data(), kLayoutShape51)) in_frame = mean_shape51;
  fix_lip_crossing(in_frame.data(), kLayoutShape51);
  fix_contour_crossing(in_frame.data(), kLayoutShape51);

  FrameFit& fit = engine.fit;
  fit.frame_shape41 = core_of(in_frame);
  fit.frame_pose = measure_frame_pose(engine, in_frame);
  alignment.to_image(image, in_frame, net51);
  // Fitted after the fallback and the crossing fixes, so the similarity matches the points that
  // are handed out.
  fit_similarity(in_frame.data(), net51.data(), kLayoutShape51, &fit.face_similarity);
  core = engine.tracking.track_shape41 = fit.shape41 = core_of(net51);
  return FO_STATUS_OK;
}

FoStatus fit_landmarks_sdm_cap(LandmarkEngine& engine, const qelImage& image,
                               const FaceRequest& face, Shape41& core) {
  if (const FoStatus status = fit_from_box(engine, image, face)) return status;
  FrameFit& fit = engine.fit;
  // shape41 is already in the image by now, so this turns only the frame points, which eye_roll
  // and later the lip gap are read from.
  transform_points_affine(fit.frame_shape41.data(), fit.frame_shape41.data(), kLayoutShape41,
                          &fit.crop.unrotate);
  // fit_from_box has set frame_roll to 0, and a small roll leaves it there: 0.05 stays 0, while
  // -0.12 is stored with its sign.
  if (const float roll = eye_roll(fit.frame_shape41); std::abs(roll) > kLevelRoll)
    fit.frame_roll = roll;

  core = engine.tracking.track_shape41 = fit.shape41;
  // Truncated after the copy, so `core` keeps its fractions while the pose estimate reads whole
  // pixels.
  truncate_points(engine.tracking.track_shape41);
  return FO_STATUS_OK;
}

PoseClass refine_class_of_fit(const LandmarkEngine& engine, const qelImage& image) {
  std::array<FoPointF, kLayoutShape29> subset;
  std::ranges::transform(pose_subset29, subset.begin(),
                         [&engine](int32_t i) { return engine.tracking.track_shape41[i]; });
  FoHeadPose pose{};
  estimate_head_pose(subset.data(), image.width, image.height, kLayoutShape29, &pose,
                     engine.tables.pose);
  return choose_refine_class(pose, inner_lip_gap(engine.fit.frame_shape41));
}

FoStatus refine_landmarks_sdm_cap(LandmarkEngine& engine, const qelImage& image, Shape41& core,
                                  FoPartScores& scores) {
  FrameFit& fit = engine.fit;
  const LandmarkTables& tables = engine.tables;
  // Chosen before anything else, since the start shape below overwrites the frame_shape41 that the
  // lip gap is measured on.
  const PoseClass pose_class = refine_class_of_fit(engine, image);
  if (const FoStatus status = crop_onto_mean_shape(image, core, engine.work, fit.face_similarity))
    return status;

  const int16_t* stages = tables.refine_stage_regressors[model_set_of(pose_class)];
  if (pose_class == kClassPitchDown) {
    fit.frame_shape41 = pitch_down_mean_shape;
    run_face_cascade(engine, stages, contour_sample_offsets);
  } else {
    fit.frame_shape41 = class_shape(tables.pose_class_mean_shapes, pose_class);
    run_face_cascade(engine, stages, {});
  }
  if (are_eyes_below_nose(fit.frame_shape41)) return FO_STATUS_UNSUPPORTED;
  correct_thin_upper_lip(fit.frame_shape41);
  fix_frame_shape(fit);

  // Must be set before score_patch_features, which reads the weights through this pointer.
  engine.face_score_table = tables.face_score_weights;
  fit.scores.face_score = score_patch_features(engine);
  fit.frame_pose = measure_frame_pose(engine, fit.frame_shape41);
  // The similarity leads from image to frame, so its inverse brings the points back.
  apply_inverse_similarity(fit.face_similarity, fit.frame_shape41, fit.shape41);
  // Needs shape41 in image pixels, and must come before the score is copied out.
  discount_tiny_face(fit);
  scores.values[FO_SCORE_FACE] = fit.scores.face_score;
  core = engine.tracking.track_shape41 = fit.shape41;
  return FO_STATUS_OK;
}

// `outline` is a copy, so truncating it leaves the caller's points as they were.
void describe_outline(LandmarkEngine& engine, Shape103 outline) {
  truncate_points(outline);
  apply_similarity(engine.fit.face_similarity, outline, outline);
  describe_points(kDescriptor24, engine.work.maps, outline, engine.work.set);
}

FoStatus score_outline_cap(LandmarkEngine& engine, const Shape103& outline, FoPartScores& scores) {
  describe_outline(engine, outline);
  const SdmSet& set = engine.work.set;
  FrameFit& fit = engine.fit;
  fit.scores.face_score =
      score_features(kDescriptor24, engine.tables.outline_face_weights, set, 0, kLayoutResult);
  fit.contour_score = score_features(kDescriptor24, engine.tables.outline_contour_weights, set, 0,
                                     shape103::kContour.count);

  scores.values[FO_SCORE_FACE] = fit.scores.face_score;
  scores.values[FO_SCORE_CONTOUR] = fit.contour_score;
  scores.values[FO_SCORE_LEFT_EYE_2] = scores.values[FO_SCORE_LEFT_EYE];
  scores.values[FO_SCORE_RIGHT_EYE_2] = scores.values[FO_SCORE_RIGHT_EYE];
  // The verdict rests on the part scores that the caller filled in, not on the face score: one
  // clear nose is enough. The scores are written even when the face is lost.
  return count_clear_parts(scores) > 0 ? FO_STATUS_OK : FO_STATUS_FACE_LOST;
}

}  // namespace outline

/*
 * Finds a face and its core shape in one image, by network or by regression. Each way leaves its
 * shape and scores in `engine.fit`, adjusts the face score, and ends in conclude_detection, which
 * either starts tracking or drops the face. An earlier failure returns before that, so the
 * detection history does not record the frame.
 */
#include "outline/geometry/shape_fixes.h"
#include "outline/landmarks/fitting.h"
#include "outline/landmarks/preview_steps.h"

namespace outline {
namespace {

constexpr double kNormfaceFitThreshold = 0.48;

// Starts tracking the face that was just fitted, or leaves the engine idle.
FoStatus conclude_detection(LandmarkEngine& engine, bool held, Shape41& out, FoPartScores& scores) {
  // The scores are copied out before the decision, so the caller receives them for a rejected face
  // too.
  Tracking& tracking = engine.tracking;
  engine.fit.scores.write_to(scores);
  tracking.track_history.record_detection(held);
  if (held) {
    tracking.parts_simple = true;
    return hold_face(engine, out);
  }
  tracking.shape_work_b = engine.fit.shape_work_a = {};
  return drop_face(tracking, out);
}

// The box and network ways decide through the confirmation state kept in `tracking`; the normface
// regression compares its score directly and leaves that state alone.
bool confirm_detection(LandmarkEngine& engine) {
  return engine.tracking.confirmation.update(engine.fit.scores.face_score, kDetectThreshold);
}

// What both regression fits do once their shape is back in the image.
void measure_pose_in_image(LandmarkEngine& engine, const qelImage& image, FoHeadPose& pose) {
  // Needs `shape41` in image pixels and a face score already set by score_regions. It replaces
  // that score with one that takes the pose into account, so a second call would apply the pose
  // twice.
  FrameFit& fit = engine.fit;
  estimate_pose_shape41(&engine.spline_work, fit.shape41.data(), image.width, image.height, &pose,
                        engine.tables.pose);
  fit.scores.face_score = face_score_with_pose(fit.scores.face_score, pose);
  fit.frame_roll = eye_roll(fit.shape41);
}

FoStatus run_detection_network(LandmarkEngine& engine, const qelImage& image,
                               const FaceRequest& face) {
  FaceAlignment alignment;
  if (const FoStatus status = engine.networks.normface5(image, face.box, face.code, alignment))
    return status;
  if (const FoStatus status = alignment.warp(image, *engine.crop112_a)) return status;
  const float* outputs = run_network(engine.networks.detection, *engine.crop112_a);
  if (!outputs) return FO_STATUS_FAILED;

  FrameFit& fit = engine.fit;
  // The points come out in pixels of the aligned frame. The pose is measured there, and
  // `shape_work_a` keeps this version, because the caller's next crop overwrites `frame_shape41`.
  fit.frame_shape41 = network_points<kLayoutShape41>(outputs, kFrameSide);
  fix_contour_crossing(fit.frame_shape41.data(), kLayoutShape41);
  fit.shape_work_a = fit.frame_shape41;
  fit.frame_pose = measure_frame_pose(engine, fit.frame_shape41);
  alignment.to_image(image, fit.frame_shape41, fit.shape41);
  return FO_STATUS_OK;
}

}  // namespace

FoStatus detect_landmarks_dl_pre(LandmarkEngine& engine, const qelImage& image,
                                 const FaceRequest& face, Shape41& out, FoPartScores& scores) {
  if (const FoStatus status = run_detection_network(engine, image, face)) return status;
  FrameFit& fit = engine.fit;
  fit.frame_roll = eye_roll(fit.shape41);
  // Scoring needs a gray frame with its maps, which the network's colour crop does not supply.
  // This cuts one around the new points and rewrites `frame_shape41` to match it.
  if (const FoStatus status = crop_around_shape(image, fit.shape41, face.box, face.code,
                                                engine.work, fit.crop, fit.frame_shape41))
    return status;

  score_regions(engine);
  // Reads the eyebrow scores, so it has to follow score_regions.
  fit.scores.face_score = face_score_with_brows(fit.scores);
  for (size_t side : {0, 1}) {
    // Each ring is emptied before the push, so scores of a face followed earlier cannot mix with
    // this one's.
    ScoreRing& ring = engine.tracking.brow_score_history[side];
    ring = {.entries = kEmptyScoreHistory};
    ring.push(fit.scores.brow_scores[side]);
  }
  engine.tracking.parts_simple = true;
  return conclude_detection(engine, confirm_detection(engine), out, scores);
}

FoStatus fit_landmarks_box_sdm_pre(LandmarkEngine& engine, const qelImage& image,
                                   const FaceRequest& face, Shape41& out, FoPartScores& scores,
                                   FoHeadPose& pose) {
  if (const FoStatus status = fit_from_box(engine, image, face)) return status;
  // Comes before the pose step, which reads the face score and writes it back.
  score_regions(engine);
  measure_pose_in_image(engine, image, pose);
  return conclude_detection(engine, confirm_detection(engine), out, scores);
}

FoStatus fit_landmarks_normface_sdm_pre(LandmarkEngine& engine, const qelImage& image,
                                        const FaceRequest& face, FoNormfaceKind kind, Shape41& out,
                                        FoPartScores& scores, FoHeadPose& pose) {
  // Only the chosen aligner is called, so the other may be empty; calling an empty std::function
  // would throw.
  const Aligner& align =
      kind == kNormfaceKind6 ? engine.networks.normface6 : engine.networks.normface5;
  FaceAlignment alignment;
  if (const FoStatus status = align(image, face.box, face.code, alignment)) return status;
  if (const FoStatus status = crop_aligned_face(image, alignment, *engine.face_image, engine.work))
    return status;

  FrameFit& fit = engine.fit;
  reset_face_shape(engine, kShapeCore);
  fit.frame_shape41 = normface_start_shape;
  // No contour offsets are passed here, whereas the tracking cascades sample with
  // contour_sample_offsets.
  run_face_cascade(engine, engine.tables.normface_stage_regressors, {});
  correct_thin_upper_lip(fit.frame_shape41);
  fix_frame_shape(fit);

  score_regions(engine);
  fit.frame_pose = measure_frame_pose(engine, fit.frame_shape41);
  average_brow_scores(fit.scores.brow_scores, current_brow_history(engine.tracking));
  // The regression and the region scores work in the aligned frame. The points go back to the
  // image only now, as measure_pose_in_image needs them there.
  alignment.to_image(image, fit.frame_shape41, fit.shape41);
  measure_pose_in_image(engine, image, pose);

  // Nothing comes before this frame, so hold_face keeps no earlier shape.
  engine.tracking.track_shape41 = {};
  return conclude_detection(engine, fit.scores.face_score > kNormfaceFitThreshold, out, scores);
}

}  // namespace outline

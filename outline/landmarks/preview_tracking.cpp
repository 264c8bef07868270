/*
 * Follows a face from one frame to the next. Both ways choose a class from the last pose and the
 * lip gap of the last working-frame shape, place their crop by the tracked shape, and refine
 * points in the working frame. After scoring, the points return to the image, and
 * conclude_tracking smooths them and decides whether the face is kept. The engine therefore has to
 * arrive with the shapes, roll and class of the frame before.
 */
#include <algorithm>

#include "outline/geometry/colour_warp.h"
#include "outline/geometry/shape_fixes.h"
#include "outline/geometry/smoothing.h"
#include "outline/landmarks/fitting.h"
#include "outline/landmarks/preview_steps.h"

namespace outline {
namespace {

// The stages of a tracking cascade that polish a network's points.
constexpr int32_t kFirstPolishStage = 2;
constexpr int32_t kLastPolishStage = 3;

// Motion of this many pixels of the working frame passes unsmoothed.
constexpr float kLargeMotion = 3;

constexpr double kFallbackThreshold = 0.3;

// An all-zero shape is the usual case. One point with either coordinate at 0.1 or more makes the
// shape count as present. Signs are not dropped, so a shape wholly above and to the left of the
// image's origin also counts as cleared.
bool is_cleared(const Shape41& shape) {
  return std::ranges::all_of(shape, [](FoPointF p) { return p.x < 0.1 && p.y < 0.1; });
}

// Tracking ends here, but a face that was held a frame ago and still rates well is reported once
// more with its old points.
FoStatus give_up_tracking(LandmarkEngine& engine, Shape41& out) {
  // The old points are copied before drop_face, which is handed both `tracking` and `out`, and are
  // written to `out` after it. The patch score is computed only when there are old points to
  // report.
  Tracking& tracking = engine.tracking;
  if (!tracking.track_history.held_lately()) {
    engine.fit.shape_work_a = {};
  } else if (const Shape41 previous = tracking.track_shape41;
             !is_cleared(previous) && score_patch_features(engine) > kFallbackThreshold) {
    tracking.confirmation.face_confirmed = true;
    drop_face(tracking, out);
    out = previous;
    return FO_STATUS_OK;
  }
  return drop_face(tracking, out);
}

// Takes over once `shape41` and the scores of this frame stand.
FoStatus conclude_tracking(LandmarkEngine& engine, bool confirm, Shape41& out,
                           FoPartScores& scores) {
  FrameFit& fit = engine.fit;
  Tracking& tracking = engine.tracking;
  if (tracking.track_state != kTrackIdle) {
    // Converts the motion limit from the working frame to image pixels, so that smoothing acts
    // alike on near and far faces: a crop 400 pixels wide gives 400 * 3 / 200 = 6 pixels, one of
    // 100 gives 1.5.
    const float motion = static_cast<float>(fit.crop.crop_box.width) * kLargeMotion / kFrameSide;
    smooth_points_interframe(tracking.track_shape41.data(), fit.shape41.data(), kLayoutShape41,
                             fit.shape41.data(), kSmoothByMotion, motion);
  }
  // Runs before the scores are copied out and compared, so the caller and the decision see the
  // same face score.
  discount_tiny_face(fit);
  tracking.parts_simple = false;
  fit.scores.write_to(scores);

  const float score = fit.scores.face_score;
  // Without `confirm` the score alone decides, and the confirmation state is not updated.
  const bool held =
      confirm ? tracking.confirmation.update(score, kTrackThreshold) : score >= kTrackThreshold;
  // Must precede give_up_tracking, which asks this history whether the face was held lately.
  tracking.track_history.record_tracking(held);
  return held ? hold_face(engine, out) : give_up_tracking(engine, out);
}

// The networks, one to a model set, have the template of their set: an open mouth shares the
// frontal one, where regression has a row of its own.
PoseClass network_template_class(PoseClass pose_class) {
  return pose_class == kClassMouthOpen ? kClassFrontal : pose_class;
}

FoStatus run_tracking_network(LandmarkEngine& engine, const qelImage& image, PoseClass pose_class) {
  // The warp lays the previous frame's points onto the template of the class, so the network sees
  // the face where that template expects it. The same transform, inverted, carries the network's
  // points from the crop back to the image.
  const Shape41 box_shape =
      class_shape(engine.tables.track_box_shapes, network_template_class(pose_class));
  FoSimilarity frame_transform;
  if (const FoStatus status = warp_bgr_by_similarity(
          engine.crop112_b.get(), &image, engine.tracking.track_shape41.data(), box_shape.data(),
          kLayoutShape41, &frame_transform))
    return status;
  const float* outputs =
      run_network(engine.networks.tracking[model_set_of(pose_class)], *engine.crop112_b);
  if (!outputs) return FO_STATUS_FAILED;

  apply_inverse_similarity(frame_transform,
                           network_points<kLayoutShape41>(outputs, kNetworkCropSide),
                           engine.fit.shape41);
  return FO_STATUS_OK;
}

}  // namespace

FoStatus track_landmarks_dl_pre(LandmarkEngine& engine, const qelImage& image,
                                const FaceRequest& face, const TrackingOptions& options,
                                Shape41& out, FoPartScores& scores) {
  FrameFit& fit = engine.fit;
  Tracking& tracking = engine.tracking;
  // `frame_shape41` still holds the last frame's shape here. The lip gap has to be read before the
  // new crop overwrites it.
  const PoseClass pose_class = choose_network_class(tracking.prev_track_class, options.last_pose,
                                                    inner_lip_gap(fit.frame_shape41));
  tracking.prev_track_class = pose_class;
  if (const FoStatus status = run_tracking_network(engine, image, pose_class)) return status;

  // Sets up a chain of fallbacks. crop_around_shape places its box by the new points; if that fit
  // fails it keeps `last_box`, which comes from the previous shape, or from the caller's box if
  // that fit failed as well.
  FoFaceBox last_box = face.box;
  face_box_from_similarity(tracking.track_shape41, oriented_mean_shapes[face.code - 1], last_box);
  if (const FoStatus status = crop_around_shape(image, fit.shape41, last_box, face.code,
                                                engine.work, fit.crop, fit.frame_shape41))
    return status;
  fit.frame_roll = eye_roll(fit.shape41);

  // The end stage is exclusive: one face runs stages 2 and 3, and several faces run stage 3 alone.
  // The network's points are already close, so the earlier stages are skipped.
  const Cascade polish = {.descriptor = engine.regression.descriptor(),
                          .stages = engine.tables.track_stage_regressors[model_set_of(pose_class)],
                          .first_stage = options.multi_face ? kLastPolishStage : kFirstPolishStage,
                          .end_stage = kLastPolishStage + 1,
                          .sample_offsets = contour_sample_offsets};
  // Refines `frame_shape41` in place, on the maps that crop_around_shape has just computed.
  run_cascade(polish, engine.work.maps, fit.frame_shape41, engine.work.set);
  fix_contour_crossing(fit.frame_shape41.data(), kLayoutShape41);
  fit.shape_work_a = fit.frame_shape41;

  measure_frame_pose(engine, fit.frame_shape41);
  score_regions(engine);
  blend_brow_scores(fit.scores.brow_scores, current_brow_history(tracking));
  fit.shape41 = fit.crop.to_image(fit.frame_shape41);
  return conclude_tracking(engine, options.confirm, out, scores);
}

FoStatus track_landmarks_sdm_pre(LandmarkEngine& engine, const qelImage& image,
                                 const FaceRequest& face, const TrackingOptions& options,
                                 Shape41& out, FoPartScores& scores) {
  FrameFit& fit = engine.fit;
  Tracking& tracking = engine.tracking;
  const LandmarkTables& tables = engine.tables;
  // The count lives in `tracking` because a change of class has to be asked for over several
  // frames.
  const PoseClass pose_class =
      choose_regression_class(tracking.prev_track_class, options.last_pose,
                              inner_lip_gap(fit.frame_shape41), tracking.track_class_count);
  tracking.prev_track_class = pose_class;

  // Replaces the last frame's shape, whose lip gap has been used above. The cascade starts from
  // the class's own shape, and the previous points serve only to place the crop.
  fit.frame_shape41 = class_shape(tables.track_start_shapes, pose_class);
  // `frame_roll` is still that of the frame before; it levels this crop and is measured anew once
  // the points are back in the image.
  if (const FoStatus status = crop_tracked_face(
          image, tracking.track_shape41, class_shape(tables.track_box_shapes, pose_class),
          fit.frame_roll, face.box, face.code, engine.work, fit.crop))
    return status;
  run_face_cascade(engine, tables.track_stage_regressors[model_set_of(pose_class)],
                   contour_sample_offsets);
  fix_frame_shape(fit);

  measure_frame_pose(engine, fit.frame_shape41);
  score_regions(engine);
  fit.scores.brow_scores =
      average_brow_scores(fit.scores.brow_scores, current_brow_history(tracking));
  fit.shape41 = fit.crop.to_image(fit.frame_shape41);
  // Taken before conclude_tracking smooths the points, so the next crop is levelled by the roll as
  // fitted.
  fit.frame_roll = eye_roll(fit.shape41);
  return conclude_tracking(engine, options.confirm, out, scores);
}

}  // namespace outline

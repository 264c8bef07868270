/*
 * Holds the shared moves of fitting a face: crop, run a regression cascade on frame_shape41,
 * repair the shape, map it to the image, and score it. They pass data through engine.fit and
 * engine.work, so the order matters: a crop and a start shape come before a cascade, and shape41
 * must be set before a face is measured or held. The last two functions close a preview step by
 * updating the tracked shape and state together.
 */
#include "outline/landmarks/fitting.h"

#include <cmath>

#include "outline/geometry/shape_fixes.h"

namespace outline {
namespace {

constexpr int32_t kMinFaceSide = 20;

float squared_distance(FoPointF a, FoPointF b) {
  const FoPointF d = a - b;
  return d.x * d.x + d.y * d.y;
}

}  // namespace

// The start shape must already be in frame_shape41, which the cascade refines in place. The
// descriptor comes from engine.regression, so reset_face_shape has to run first to make it fit the
// core shape.
void run_face_cascade(LandmarkEngine& engine, const int16_t* stages,
                      std::span<const FoPointF> sample_offsets) {
  const Cascade cascade = {.descriptor = engine.regression.descriptor(),
                           .stages = stages,
                           .end_stage = engine.regression.sdm_iterations,
                           .sample_offsets = sample_offsets};
  run_cascade(cascade, engine.work.maps, engine.fit.frame_shape41, engine.work.set);
}

// Distances are squared, so the limit of 0.2 is about 0.45 in length. Take points in a vertical
// line, an upper lip of 4 and a lower of 10: 16 / 100 is thin. With a gap of 10 the bottom rises
// by 1.25. With a gap of 5 the inner lip rises by 1.5, and the bottom is set 7.8 below it.
void correct_thin_upper_lip(Shape41& shape) {
  const FoPointF top = shape[shape41::kMouthTop];
  const FoPointF inner_top = shape[shape41::kInnerUpperLip];
  FoPointF& inner_bottom = shape[shape41::kInnerLowerLip];
  FoPointF& bottom = shape[shape41::kMouthBottom];

  const float upper = squared_distance(top, inner_top);
  const float lower = squared_distance(bottom, inner_bottom);
  const float gap = squared_distance(inner_top, inner_bottom);
  // If `lower` is 0 the quotient is infinite or NaN, neither of which is below 0.2, so the shape
  // is left alone.
  const bool thin = upper / lower < 0.2;
  if (!thin) return;

  if (upper <= gap && upper / gap <= 0.2) {
    bottom.y -= 0.125f * std::abs(bottom.y - inner_bottom.y);
  } else {
    inner_bottom.y =
        static_cast<float>(inner_bottom.y - 0.3 * std::abs(inner_top.y - inner_bottom.y));
    bottom.y = static_cast<float>(inner_bottom.y + 1.95 * std::abs(top.y - inner_top.y));
  }
}

void fix_frame_shape(FrameFit& fit) {
  fix_lip_crossing(fit.frame_shape41.data(), kLayoutShape41);
  fix_contour_crossing(fit.frame_shape41.data(), kLayoutShape41);
  fit.shape_work_a = fit.frame_shape41;
}

FoHeadPose measure_frame_pose(LandmarkEngine& engine, std::span<const FoPointF> in_frame) {
  FrameFit& fit = engine.fit;
  FoHeadPose pose{};
  fit.pose_class = check_face_pose(in_frame.data(), kFrameSide, kFrameSide,
                                   static_cast<int32_t>(in_frame.size()), &pose, &fit.mouth_gap,
                                   &fit.lip_height, &fit.mouth_width, engine.tables.pose);
  return pose;
}

// The points are described once, and all four scores read that same feature set.
void score_regions(LandmarkEngine& engine) {
  SdmSet& set = engine.work.set;
  describe_points(kDescriptor24, engine.work.maps, engine.fit.frame_shape41, set);
  const auto score = [&set](const int16_t* weights, IndexRange region) {
    return score_features(kDescriptor24, weights, set, region.first, region.count);
  };
  const LandmarkTables& tables = engine.tables;
  engine.fit.scores = {
      .face_score = score(tables.face_score_weights, {0, kLayoutShape41}),
      .brow_scores = {score(tables.brow_region_weights, shape41::kLeftEyebrow),
                      score(tables.brow_region_weights, shape41::kRightEyebrow)},
      .nose_score = score(tables.nose_region_weights, shape41::kNose),
  };
}

float score_patch_features(LandmarkEngine& engine) {
  return score_points(engine.regression.descriptor(), engine.face_score_table, engine.work.maps,
                      engine.fit.frame_shape41, engine.work.set);
}

void discount_tiny_face(FrameFit& fit) {
  FoFaceBox box{};
  get_square_box(fit.shape41.data(), kLayoutShape41, &box);
  if (box.width < kMinFaceSide) fit.scores.face_score = 0;
}

FoStatus fit_from_box(LandmarkEngine& engine, const qelImage& image, const FaceRequest& face) {
  FrameFit& fit = engine.fit;
  // Cleared here because fit_landmarks_sdm_cap writes the roll only when it is large.
  fit.frame_roll = 0;
  // Also makes the engine idle, so a failed crop leaves no face held.
  reset_face_shape(engine, kShapeCore);
  fit.frame_shape41 = fit_mean_shape41;
  if (const FoStatus status =
          crop_face_box(image, face.box, face.code, face.residual, engine.work, fit.crop))
    return status;
  run_face_cascade(engine, engine.tables.fit_stage_regressors, contour_sample_offsets);
  fix_frame_shape(fit);
  fit.shape41 = fit.crop.to_image(fit.frame_shape41);
  return FO_STATUS_OK;
}

// The flag is only read here, so the rings are emptied on every call until it is cleared
// elsewhere.
BrowScoreHistory& current_brow_history(Tracking& tracking) {
  if (tracking.parts_simple) {
    for (ScoreRing& ring : tracking.brow_score_history) ring.clear();
  }
  return tracking.brow_score_history;
}

FoStatus hold_face(LandmarkEngine& engine, Shape41& out) {
  Tracking& tracking = engine.tracking;
  // Saves the previous held shape before the next line overwrites it.
  tracking.shape_work_b = tracking.track_shape41;
  out = tracking.track_shape41 = engine.fit.shape41;
  tracking.track_state = kTrackHeld;
  return FO_STATUS_OK;
}

FoStatus drop_face(Tracking& tracking, Shape41& out) {
  out = tracking.track_shape41 = {};
  tracking.track_state = kTrackIdle;
  return FO_STATUS_FACE_LOST;
}

}  // namespace outline

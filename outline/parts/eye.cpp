/*
 * Places the points of an eye, by a regression cascade or by a network, and scores them with the
 * eye classifier. A step crops the eye by its anchors, finds the points in the crop, maps them
 * back to the frame, then scores them and writes them to the outline. The preview step also feeds
 * itself: remember_eye stores its gaze and score in engine.state, and expected_gaze picks from
 * such a history the gaze that shifts a later start shape. A step that finds no points returns
 * early and leaves outline and history as they were.
 */
#include "outline/parts/eye.h"

#include <algorithm>
#include <utility>

#include "outline/parts/classifiers.h"
#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"

namespace outline {
namespace {

// Positions within the eye's own points: 0 to 11 are the lids, corners included, and the last
// three belong to iris and pupil.
constexpr int32_t kLeftCorner = 0;
constexpr int32_t kRightCorner = 6;
constexpr int32_t kLidPoints = 12;
constexpr int32_t kIrisLeft = 12;
constexpr int32_t kPupil = 13;
constexpr int32_t kIrisRight = 14;

// The corners and the middles of the lids.
constexpr PerSide<Indices<4>> kOutlineAnchors = {{39, 42, 45, 48}, {51, 54, 57, 60}};
constexpr PerSide<Indices<4>> kCoreAnchors = {kIndicesOf<shape41::kLeftEye>,
                                              kIndicesOf<shape41::kRightEye>};

constexpr float kBigPoseYaw = 30;
constexpr int32_t kPreviewStages = 3;
constexpr float kWellSeenScore = 0.6f;
constexpr float kLidGazeShift = 8;
constexpr float kPupilGazeShift = 15;

constexpr double kNetworkMirrorAxis = 0.995 * kNetworkCropSide;
// The reference quads are made for a side of kFrameSide and are scaled to the network's crop at
// compile time.
constexpr PerSide<Points<4>> kNetworkQuads = [] {
  const auto scaled = [](double value) {
    return static_cast<float>(value * kNetworkCropSide / kFrameSide);
  };
  PerSide<Points<4>> quads = eye_net_reference_quads;
  for (const Side side : {kLeftSide, kRightSide}) {
    for (FoPointF& point : quads[side]) point = {scaled(point.x), scaled(point.y)};
  }
  return quads;
}();

// Limits x alone: an iris edge at 3 with the left corner at 5 moves to 5, and its y stays.
void keep_iris_between_corners(EyePoints& eye) {
  eye[kIrisLeft].x = std::max(eye[kIrisLeft].x, eye[kLeftCorner].x);
  eye[kIrisRight].x = std::min(eye[kIrisRight].x, eye[kRightCorner].x);
}

// Enters one frame's findings and gives the mean of the recent scores.
float remember_eye(Side side, Gaze gaze, float score, bool restart, PartState& state) {
  GazeHistory& history = state.gaze;
  // std::exchange returns the old value, so the last gaze moves to prev as the new one takes its
  // place.
  history.gaze_prev[side] = std::exchange(history.gaze_last[side], gaze);
  history.eye_cls_prev[side] = std::exchange(history.eye_cls_last[side], score);

  ScoreRing& ring = state.eye_score_ring[side];
  // After a restart there is no earlier score to compare with: the dropped flag keeps its value,
  // and the mean is this score alone.
  if (restart) {
    ring.clear();
  } else {
    state.part_flags[side == kLeftSide ? kLeftEyeDropped : kRightEyeDropped] =
        score_dropped(ring.newest(), score);
  }
  // Must follow the comparison above, or the score would be compared with itself.
  ring.push(score);
  return ring.mean_or(score);
}

}  // namespace

PartPose eye_pose(Side side, float yaw) { return part_pose(side, yaw, kBigPoseYaw); }

// Start shape and cascade are chosen by pose and not by side, so a right eye in the big pose is
// mirrored to share the left one's model. In the normal pose neither eye is mirrored.
PartModel eye_model_pre(const PartTables& tables, Side side, float yaw) {
  const PartPose pose = eye_pose(side, yaw);
  return {{kOutlineAnchors[side], eye_template,
           mirror_if(pose == kBigPose && side != kLeftSide, kPreviewMirrorAxis, kEyePartners)},
          tables.eye_start_shapes_pre[pose],
          {.descriptor = pose == kBigPose ? kDescriptor32 : kDescriptor24,
           .stages = tables.eye_regressors_pre[pose],
           .end_stage = kPreviewStages}};
}

// Tries the left eye's last frame, then the one before, then the right eye's last. With 0.5 and
// before that 0.8 on the left, and 0.7 on the right, the older left gaze is taken, as 0.8 > 0.7.
// With 0.9 on the right, the right eye's gaze is taken.
Gaze expected_gaze(const GazeHistory& history) {
  if (history.eye_cls_last.left > kWellSeenScore) return history.gaze_last.left;
  if (history.eye_cls_prev.left > std::max(kWellSeenScore, history.eye_cls_last.right)) {
    return history.gaze_prev.left;
  }
  return history.eye_cls_last.right > kWellSeenScore ? history.gaze_last.right : kGazeAhead;
}

// The pupil moves by 15 and the lids by 8, so the pupil also shifts by 7 within the eye.
void shift_by_gaze(Gaze gaze, EyePoints& start) {
  if (gaze == kGazeAhead) return;
  const float direction = gaze == kGazeLeft ? -1.0f : 1.0f;
  for (int32_t i = 0; i < kLayoutEye; ++i) {
    start[i].x += direction * (i < kLidPoints ? kLidGazeShift : kPupilGazeShift);
  }
}

// With corners at 40 and 80, a pupil left of 52 looks left and one right of 68 looks right. The
// bounds themselves count as ahead.
Gaze measure_gaze(const EyePoints& eye) {
  const double width = double{eye[kRightCorner].x} - eye[kLeftCorner].x;
  const double pupil = double{eye[kPupil].x} - eye[kLeftCorner].x;
  if (pupil < 0.3 * width) return kGazeLeft;
  return pupil > 0.7 * width ? kGazeRight : kGazeAhead;
}

FoStatus refine_eye_pupil_bigpose_sdm_pre(PartEngine& engine, const qelImage* frame, Side side,
                                          const GazeHistory& history, OutlineIn shape_in,
                                          OutlineOut shape_out, float& score, float& score_b) {
  if (frame == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  PartModel model = eye_model_pre(engine.tables, side, engine.context.yaw);
  // The start shape in the tables serves other frames too, so the shift is made on a copy.
  EyePoints start;
  std::ranges::copy(model.start, start.begin());
  shift_by_gaze(expected_gaze(history), start);
  model.start = start;

  SdmWork& work = engine.work.eye[side];
  PartCrop crop;
  EyePoints eye;
  if (const FoStatus status = fit_part(*frame, shape_in, model, work, crop, eye)) return status;

  // From here on the points are the right way round, even where the patch is mirrored.
  crop.mirror.apply(eye);
  // Left and right are read from x, so a patch that is still mirrored would give the opposite
  // gaze.
  const Gaze gaze = measure_gaze(eye);
  keep_iris_between_corners(eye);
  PartState& state = engine.state;
  (side == kLeftSide ? state.left_eye_fit_score : state.right_eye_fit_score) =
      score_points(kDescriptor15, engine.tables.eye_score_weights_pre, work.maps,
                   std::span(eye).first(kLidPoints), work.set);

  // The mirror is already undone, so only the similarity is left. The fit score above needed patch
  // coordinates, while the classifier and the outline need those of the frame.
  apply_inverse_similarity(crop.similarity, eye, eye);
  float classifier_score = 0;
  const FoStatus status = score_eye_state(engine, frame, eye, side, classifier_score);
  // After a classifier failure the 1 that it leaves enters the history like a measured score.
  score = score_b = remember_eye(side, gaze, classifier_score, engine.context.parts_simple, state);
  scatter_points(eye, kEyeResults[side], shape_out);
  return status;
}

// Takes no account of pose and mirrors nothing: each side has its own reference quad, and both
// share one mean shape and cascade.
PartModel eye_model_cap(const PartTables& tables, Side side, int32_t sdm_iterations) {
  return {
      {kCoreAnchors[side], eye_reference_quads[side]},
      eye_mean_shape,
      {.descriptor = kDescriptor32, .stages = tables.eye_regressors, .end_stage = sdm_iterations}};
}

FoStatus refine_eye_sdm_cap(PartEngine& engine, const qelImage* image, Side side, CoreShapeIn core,
                            OutlineOut points103, float& score) {
  if (image == nullptr) return FO_STATUS_UNSUPPORTED;
  const PartModel model = eye_model_cap(engine.tables, side, engine.context.sdm_iterations);
  PartCrop crop;
  EyePoints eye;
  if (const FoStatus status = fit_part(*image, core, model, engine.work.capture(), crop, eye))
    return status;
  crop.to_image(eye);
  // Written before the scoring, so a classifier that fails does not cost the points.
  scatter_points(eye, kEyeResults[side], points103);
  return score_eye_state(engine, image, eye, side, score);
}

// The networks are chosen by pose and not by side, so the right eye is mirrored to reach them the
// same way round as the left.
PartAlignment eye_network_alignment(Side side) {
  return {kOutlineAnchors[side], kNetworkQuads[side],
          mirror_if(side == kRightSide, kNetworkMirrorAxis, kEyePartners)};
}

FoStatus refine_eye_dl_cap(PartEngine& engine, const qelImage* image, Side side, OutlineIn shape_in,
                           OutlineOut shape_out, float& score) {
  if (image == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  qelImage& patch = *engine.work.crop112;
  PartCrop crop;
  if (const FoStatus status =
          crop_part_bgr(*image, shape_in, eye_network_alignment(side), patch, crop)) {
    return status;
  }
  const bool known_side = side == kLeftSide || side == kRightSide;
  // An unknown side is not asked for its pose and gets the network for the big pose.
  const bool small_pose = known_side && eye_pose(side, engine.context.yaw) == kNormalPose;
  const float* outputs =
      run_network(small_pose ? engine.networks.eye_small : engine.networks.eye_big, patch);
  if (outputs == nullptr) return FO_STATUS_FAILED;

  EyePoints eye = network_points<kLayoutEye>(outputs, kNetworkCropSide);
  crop.to_image(eye);
  if (known_side) scatter_points(eye, kEyeResults[side], shape_out);
  return score_eye_state(engine, image, eye, side, score);
}

}  // namespace outline

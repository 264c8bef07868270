#include <algorithm>
#include <cstdint>

#include "outline/flow/association.h"
#include "outline/flow/face_log.h"
#include "outline/flow/face_request.h"
#include "outline/flow/face_tasks.h"
#include "outline/flow/face_validity.h"
#include "outline/flow/outline_steps.h"
#include "outline/flow/part_tasks.h"
#include "outline/flow/pipelines.h"
#include "outline/landmarks/face_scores.h"
#include "outline/landmarks/fitting.h"
#include "outline/landmarks/preview_steps.h"
#include "platform/saturate.h"

namespace outline {
namespace {

constexpr int32_t kMaxRefinedFaces = 3;

// How much work a face gets.
enum class Road {
  kAlone,      // The only face: found and tracked by networks.
  kInCompany,  // One of several: found by regression, tracked by network.
  kCheap,      // The smallest of three: regression alone, no parts, no filter.
};

FoStatus find_new_face(FoFaceEngine& engine, const qelImage& image, const FaceRequest& face,
                       Road road, Shape41& core) {
  FaceRecord& result = engine.result;
  engine.smoothing.kalman_reset.set();
  if (road != Road::kAlone) {
    return fit_landmarks_box_sdm_pre(engine.landmarks, image, face, core, result.scores,
                                     result.pose);
  }
  const FoStatus status =
      detect_landmarks_dl_pre(engine.landmarks, image, face, core, result.scores);
  if (status == FO_STATUS_OK || status == FO_STATUS_FACE_LOST) reset_detected_face(engine);
  return status;
}

FoStatus follow_face(FoFaceEngine& engine, const qelImage& image, const FaceRequest& face,
                     Road road, Shape41& core) {
  LandmarkEngine& landmarks = engine.landmarks;
  FaceRecord& result = engine.result;
  const TrackingOptions options = {.last_pose = result.pose, .multi_face = road != Road::kAlone};
  if (road == Road::kCheap)
    return track_landmarks_sdm_pre(landmarks, image, face, options, core, result.scores);

  engine.smoothing.kalman_reset.reset();
  const bool just_found = landmarks.tracking.parts_simple;
  const FoStatus status =
      track_landmarks_dl_pre(landmarks, image, face, options, core, result.scores);
  if (just_found && !landmarks.tracking.parts_simple) engine.parts.state.lips.clear_lips_history();
  return status;
}

// Up to the dense shape and its pose, ready for the part steps.
FoStatus place_outline(FoFaceEngine& engine, const qelImage& image, const FaceRequest& face,
                       Road road) {
  const auto step =
      engine.landmarks.tracking.track_state == kTrackIdle ? find_new_face : follow_face;
  Shape41 core;
  if (const FoStatus status = step(engine, image, face, road, core)) {
    reset_failed_landmarks(engine);
    return status;
  }
  // Only the landmark step decides whether the next frame tracks.
  if (const FoStatus status = densify_outline(engine, core)) return status;
  estimate_outline_pose(engine, image);
  brief_parts(engine, engine.result.pose);
  return FO_STATUS_OK;
}

// Judges a face whose parts have been refined.
FoStatus validate_face(FoFaceEngine& engine, Road road) {
  FoPartScores& scores = engine.result.scores;
  scores.values[FO_SCORE_CONTOUR] = scores.values[FO_SCORE_FACE];
  // A point that is not finite would stay in the filters and in the parts' histories.
  const FoStatus status =
      is_finite(engine.shape)
          ? check_face_valid_pre(scores, engine.parts.state, /*multi_face=*/road != Road::kAlone)
          : FoStatus{FO_STATUS_UNSUPPORTED};
  if (status != FO_STATUS_OK) reset_lost_face(engine);
  return status;
}

// The smallest of three faces has no parts to vouch for it. Its points take the test that the
// regression-only pipeline puts to its own: a face score of kTrackThreshold, which a face too small
// in the image for its points to mean anything does not have.
FoStatus validate_face_score(FoFaceEngine& engine) {
  FrameFit& fit = engine.landmarks.fit;
  discount_tiny_face(fit);
  if (fit.scores.face_score >= kTrackThreshold) return FO_STATUS_OK;
  reset_lost_face(engine);
  return FO_STATUS_FACE_LOST;
}

FoStatus output_face(FoFaceEngine& engine, const qelImage& image, Road road) {
  PointSmoothing& smoothing = engine.smoothing;
  if (road == Road::kCheap) {
    smoothing.smoothed_points = smoothing.smoothed_shape = engine.shape;
  } else {
    smooth_face_points(smoothing, engine.shape, image.width, image.height);
  }
  return engine.result.set_points(smoothing.smoothed_shape);
}

void* track_task_pre(void* argument) {
  const FoFaceTask& task = *static_cast<FoFaceTask*>(argument);
  task.engine->result.status = place_outline(*task.engine, *task.image, task.face, Road::kAlone);
  return nullptr;
}

void dispatch_track_tasks_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces) {
  run_face_tasks(handle, image, faces, 1, track_task_pre, /*pinned=*/FaceSet().set());
}

FoStatus outline_only_face(FoHandle& handle, FoFaceEngine& engine, const qelImage& image,
                           const FoFaceList& faces) {
  dispatch_track_tasks_pre(handle, image, faces);
  if (engine.result.status != FO_STATUS_OK) return engine.result.status;
  if (const FoStatus status = refine_parts_in_parallel(handle, engine, image)) return status;
  if (const FoStatus status = validate_face(engine, Road::kAlone)) return status;
  return output_face(engine, image, Road::kAlone);
}

FoStatus detect_single_face_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                                FoFaceResult** results) {
  const int32_t slot = handle.face_map[0];
  FoFaceEngine& engine = *handle.engines[std::max(slot, 0)];
  if (slot == kNoEngine) {
    log_error("TEST:  maps[0] == -1 %d\n", 0);
    engine.result.status = FO_STATUS_FACE_LOST;
  } else {
    engine.result.status = outline_only_face(handle, engine, image, faces);
  }
  results[0] = engine.result.publish();
  return engine.result.status;
}

// Unlike in the regression-only pipeline, the eyebrow and nose scores repeat the face score too.
void derive_all_parts(FoFaceEngine& engine) {
  FoPartScores& scores = engine.result.scores;
  derive_parts(engine.shape, scores);
  for (int32_t slot : {FO_SCORE_LEFT_EYEBROW, FO_SCORE_RIGHT_EYEBROW, FO_SCORE_NOSE}) {
    scores.values[slot] = scores.values[FO_SCORE_FACE];
  }
  engine.lips_status = {};
}

FoStatus outline_one_of_several(FoFaceEngine& engine, const qelImage& image,
                                const FaceRequest& face, Road road) {
  if (const FoStatus status = place_outline(engine, image, face, road)) return status;
  if (road == Road::kCheap) {
    if (const FoStatus status = validate_face_score(engine)) return status;
  }
  if (road == Road::kCheap || engine.landmarks.tracking.parts_simple) {
    derive_all_parts(engine);
  } else {
    if (const FoStatus status = refine_parts_in_sequence(engine, image)) return status;
    if (const FoStatus status = validate_face(engine, road)) return status;
  }
  return output_face(engine, image, road);
}

void* face_task_pre(void* argument) {
  const FoFaceTask& task = *static_cast<FoFaceTask*>(argument);
  const Road road = task.pinned ? Road::kInCompany : Road::kCheap;
  task.engine->result.status = outline_one_of_several(*task.engine, *task.image, task.face, road);
  return nullptr;
}

int64_t area_of(const FoRect& rect) {
  return int64_t{platform::saturate<int32_t>(width_of(rect))} *
         platform::saturate<int32_t>(height_of(rect));
}

// There are two fast cores, and so two full roads.
void dispatch_face_tasks_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                             int32_t count) {
  FaceSet pinned = FaceSet().set();
  if (count == kMaxRefinedFaces) {
    pinned.reset(std::ranges::min_element(faces.rects, faces.rects + count, {}, area_of) -
                 faces.rects);
  }
  run_face_tasks(handle, image, faces, count, face_task_pre, pinned);
}

FoStatus detect_multi_face_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                               int32_t count, FoFaceResult** results) {
  dispatch_face_tasks_pre(handle, image, faces, count);
  return publish_results(handle, count, results);
}

}  // namespace

FoStatus detect_outline_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                            FoFaceResult** results) {
  prepare_engines(handle.engines);
  for (const auto& engine : handle.engines) ++engine->smoothing.frame_count;
  handle.face_map = associate_faces_pre(faces, handle.engines);

  const int32_t count = std::min(faces.count, kMaxRefinedFaces);
  for (int32_t i = 0; i < count; ++i) {
    if (const int32_t slot = handle.face_map[i]; slot != kNoEngine)
      handle.engines[slot]->smoothing.face_rect = faces.rects[i];
  }
  return count == 1 ? detect_single_face_pre(handle, image, faces, results)
                    : detect_multi_face_pre(handle, image, faces, count, results);
}

}  // namespace outline

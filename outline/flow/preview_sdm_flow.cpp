/*
 * Outlines up to FO_MAX_FACES preview faces by regression, one pool task for each. The engines are
 * prepared and matched to faces first, because the tasks find their engine through the face map.
 * Each task then finds or tracks the core landmarks, densifies them, derives the rest and leaves
 * points and status in its engine, from which the results are published after all tasks have
 * ended.
 */
#include <algorithm>

#include "outline/flow/association.h"
#include "outline/flow/face_log.h"
#include "outline/flow/face_tasks.h"
#include "outline/flow/outline_steps.h"
#include "outline/flow/pipelines.h"
#include "outline/landmarks/preview_steps.h"

namespace outline {
namespace {

FoStatus find_landmarks(FoFaceEngine& engine, const qelImage& image, const FaceRequest& face,
                        Shape41& core) {
  LandmarkEngine& landmarks = engine.landmarks;
  FaceRecord& result = engine.result;
  if (landmarks.tracking.track_state == kTrackIdle) {
    return fit_landmarks_normface_sdm_pre(landmarks, image, face, kNormfaceKind6, core,
                                          result.scores, result.pose);
  }
  // `result.pose` is read here before `estimate_outline_pose` overwrites it later in the same
  // task.
  return track_landmarks_sdm_pre(landmarks, image, face,
                                 {.last_pose = result.pose, .confirm = false}, core, result.scores);
}

// The derived points and scores must be in place before `set_points` takes the shape. A landmark
// failure resets the landmark state and returns before any of that.
FoStatus outline_face(FoFaceEngine& engine, const qelImage& image, const FaceRequest& face) {
  Shape41 core;
  if (const FoStatus status = find_landmarks(engine, image, face, core)) {
    reset_failed_landmarks(engine);
    return status;
  }
  // Only the landmark step decides whether the next frame tracks.
  if (const FoStatus status = densify_outline(engine, core)) return status;
  estimate_outline_pose(engine, image);
  derive_parts(engine.shape, engine.result.scores);
  return engine.result.set_points(engine.shape);
}

void* face_task_sdm_pre(void* argument) {
  const FoFaceTask& task = *static_cast<FoFaceTask*>(argument);
  task.engine->result.status = outline_face(*task.engine, *task.image, task.face);
  return nullptr;
}

void dispatch_face_tasks_sdm_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                                 int32_t count) {
  // The empty set keeps every face off the pool that is bound to the fast cores.
  run_face_tasks(handle, image, faces, count, face_task_sdm_pre, /*pinned=*/{});
}

}  // namespace

FoStatus detect_outline_sdm_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                                FoFaceResult** results) {
  log_preview();
  prepare_engines(handle.engines);
  handle.face_map = associate_faces_pre(faces, handle.engines);
  // Faces past this limit get no task, and no result is published for them.
  const int32_t count = std::min<int32_t>(faces.count, FO_MAX_FACES);
  dispatch_face_tasks_sdm_pre(handle, image, faces, count);
  return publish_results(handle, count, results);
}

}  // namespace outline

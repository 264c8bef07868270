#include <algorithm>
#include <numeric>

#include "outline/flow/capture_tasks.h"
#include "outline/flow/face_log.h"
#include "outline/flow/face_request.h"
#include "outline/flow/face_tasks.h"
#include "outline/flow/outline_steps.h"
#include "outline/flow/pipelines.h"
#include "outline/landmarks/capture_steps.h"
#include "outline/parts/eye.h"
#include "outline/parts/eyebrow.h"
#include "outline/parts/lips_capture.h"
#include "outline/parts/nose.h"

namespace outline {
namespace {

constexpr PerSide<FoScoreSlot> kEyebrowSlots = {FO_SCORE_LEFT_EYEBROW, FO_SCORE_RIGHT_EYEBROW};
constexpr PerSide<FoScoreSlot> kEyeSlots = {FO_SCORE_LEFT_EYE, FO_SCORE_RIGHT_EYE};

// Eyebrows and nose always go by regression; eyes and lips by network if the engine has them.
FoStatus refine_parts(FoFaceEngine& engine, const qelImage& image, const Shape41& core) {
  const bool networks = engine.pipeline == Pipeline::kCaptureNetwork;
  PartEngine& parts = engine.parts;
  Shape103& shape = engine.shape;
  float* scores = engine.result.scores.values;
  for (Side side : {kLeftSide, kRightSide}) {
    if (const FoStatus status =
            refine_eyebrow_sdm_cap(parts, &image, side, core, shape, scores[kEyebrowSlots[side]]))
      return status;
  }
  for (Side side : {kLeftSide, kRightSide}) {
    float& score = scores[kEyeSlots[side]];
    const FoStatus status = networks ? refine_eye_dl_cap(parts, &image, side, shape, shape, score)
                                     : refine_eye_sdm_cap(parts, &image, side, core, shape, score);
    if (status != FO_STATUS_OK) return status;
  }
  if (const FoStatus status =
          refine_nose_sdm_cap(parts, &image, core, shape, scores[FO_SCORE_NOSE]))
    return status;
  float& score = scores[FO_SCORE_LIPS];
  return networks ? refine_lip_dl_cap(parts, &image, core, shape, score, engine.lips_status)
                  : refine_lip_sdm_cap(parts, &image, core, shape, score);
}

FoStatus score_and_output(FoFaceEngine& engine) {
  if (const FoStatus status =
          score_outline_cap(engine.landmarks, engine.shape, engine.result.scores))
    return status;
  return engine.result.set_points(engine.shape);
}

// The parts go by the pose of the core shape, and the caller gets that of the refined outline.
FoStatus complete_core_shape(FoFaceEngine& engine, const qelImage& image, const Shape41& core) {
  if (const FoStatus status = densify_outline(engine, core)) return status;
  brief_parts(engine, engine.landmarks.fit.frame_pose);
  if (const FoStatus status = refine_parts(engine, image, core)) return status;
  estimate_outline_pose(engine, image);
  return score_and_output(engine);
}

FoStatus outline_by_network(FoFaceEngine& engine, const qelImage& image, const FaceRequest& face) {
  Shape41 core;
  Shape51 net51;
  if (const FoStatus status = fit_landmarks_cnn_cap(engine.landmarks, image, face, core, net51))
    return status;
  if (const FoStatus status = densify_outline(engine, core)) return status;
  std::copy_n(net51.begin(), shape51::kContour.count, engine.shape.begin());
  estimate_outline_pose(engine, image);
  brief_parts(engine, engine.result.pose);
  if (const FoStatus status = refine_parts(engine, image, core)) return status;
  return score_and_output(engine);
}

FoStatus outline_by_regression(FoFaceEngine& engine, const qelImage& image,
                               const FaceRequest& face) {
  Shape41 core;
  if (const FoStatus status = fit_landmarks_sdm_cap(engine.landmarks, image, face, core))
    return status;
  if (const FoStatus status =
          refine_landmarks_sdm_cap(engine.landmarks, image, core, engine.result.scores))
    return status;
  return complete_core_shape(engine, image, core);
}

FoStatus capture_faces(decltype(outline_by_network)* outline_face, FoHandle& handle,
                       const qelImage& image, const FoFaceList& faces, FoFaceResult** results) {
  std::iota(handle.face_map.begin(), handle.face_map.end(), 0);
  prepare_engines(handle.engines);
  const int32_t count = std::min<int32_t>(faces.count, FO_MAX_FACES);
  for (int32_t i = 0; i < count; ++i) {
    FoFaceEngine& engine = *handle.engines[i];
    engine.result.status = FO_STATUS_INVALID_ARGUMENT;
    if (const std::optional<FaceRequest> face = check_face(image, faces, i)) {
      reset_face_shape(engine.landmarks, kShapeCore);
      engine.result.status = outline_face(engine, image, *face);
    }
  }
  return publish_results(handle, count, results);
}

}  // namespace

FoStatus detect_outline_cap(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                            FoFaceResult** results) {
  return capture_faces(outline_by_network, handle, image, faces, results);
}

FoStatus detect_outline_sdm_cap(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                                FoFaceResult** results) {
  return capture_faces(outline_by_regression, handle, image, faces, results);
}

void* normface_task(void* argument) {
  auto& [engine, image, face, alignment, status] = *static_cast<FoNormfaceTask*>(argument);
  status = engine->landmarks.networks.normface5(*image, face.box, face.code, alignment);
  if (status != FO_STATUS_OK) return nullptr;
  status = alignment.warp(*image, *engine->landmarks.face_image);
  if (status != FO_STATUS_OK) log_error("get_normface_bili %d\n", status);
  return nullptr;
}

void* capture_parts_task(void* argument) {
  const auto& [engine, image, core] = *static_cast<FoCaptureTask*>(argument);
  engine->result.status = complete_core_shape(*engine, *image, core);
  return nullptr;
}

}  // namespace outline

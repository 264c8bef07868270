#include "outline/flow/face_engine.h"

#include <algorithm>
#include <new>

namespace outline {
namespace {

NetworkCrops part_crops_of(Pipeline pipeline) {
  if (pipeline == Pipeline::kCaptureNetwork) return NetworkCrops::kCapture;
  return pipeline == Pipeline::kPreviewFull ? NetworkCrops::kPreview : NetworkCrops::kNone;
}

qel::Image make_bgr_square(int32_t side) {
  qel::Image image(side, side, QEL_FORMAT_BGR);
  if (!image) throw std::bad_alloc();
  return image;
}

}  // namespace

FoFaceEngine::FoFaceEngine(Pipeline engine_pipeline)
    : pipeline(engine_pipeline), parts(part_crops_of(pipeline)) {
  if (pipeline == Pipeline::kNone || pipeline == Pipeline::kCaptureRegression) return;
  landmarks.face_image = make_bgr_square(kFrameSide);
  if (pipeline == Pipeline::kPreviewFull) {
    landmarks.crop112_a = make_bgr_square(kNetworkCropSide);
    landmarks.crop112_b = make_bgr_square(kNetworkCropSide);
  }
}

void reset_detected_face(FoFaceEngine& engine) {
  PartState& parts = engine.parts.state;
  parts.lips.lips_inner_gap = 0;
  parts.gaze = {};
  parts.part_flags = {};
}

void reset_failed_landmarks(FoFaceEngine& engine) {
  engine.landmarks.tracking.track_state = kTrackIdle;
  engine.landmarks.tracking.track_shape41 = {};
  engine.parts.state.lips.mouth_low_count = 0;
  engine.parts.state.lips.mouth_high_count = 0;
}

void reset_lost_face(FoFaceEngine& engine) {
  reset_failed_landmarks(engine);
  engine.parts.state.lips.clear_lips_history();
}

void reset_missed_face(FoFaceEngine& engine) { engine.landmarks.tracking.track_history = {}; }

void reset_for_new_face(FoFaceEngine& engine) {
  reset_missed_face(engine);
  reset_lost_face(engine);
  engine.miss_count = 0;
  engine.landmarks.tracking.prev_track_class = kClassNone;
  engine.landmarks.tracking.confirmation = {};
  engine.landmarks.fit.shape41 = {};
  engine.parts.state.lips.mouth_flag = false;
  std::fill_n(engine.smoothing.smoothed_points.begin(), kLayoutShape41, FoPointF{});
}

void prepare_engines(const FaceEngines& engines) {
  for (const auto& engine : engines) {
    if (engine->landmarks.shape_state != kShapeCore)
      reset_face_shape(engine->landmarks, kShapeCore);
  }
}

}  // namespace outline

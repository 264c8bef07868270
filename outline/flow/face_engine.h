// Everything that one face needs during and between calls, and the handle of five such engines.
// The steps below this folder each get only their own group of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "outline/flow/engine_models.h"
#include "outline/flow/face_record.h"
#include "outline/flow/point_smoothing.h"
#include "outline/landmarks/landmark_engine.h"
#include "outline/parts/part_engine.h"
#include "qel_outline.h"
#include "src/qel_task_pool.h"

namespace outline {

enum class Pipeline {
  kNone,  // An unknown sub-mode.
  kCaptureNetwork,
  kCaptureRegression,
  kPreviewFull,
  kPreviewRegression,
};

struct FoFaceEngine {
  // Makes the work buffers but loads no network. Throws std::bad_alloc.
  explicit FoFaceEngine(Pipeline engine_pipeline);

  Pipeline pipeline;
  bool preview_switch = false;  // Refuses every frame.

  EngineModels models;
  LandmarkEngine landmarks;
  PartEngine parts;
  PointSmoothing smoothing;
  FaceRecord result;
  FoLipsStatus lips_status{};

  Shape103 shape{};        // The outline in the making, in pixels of the image.
  int32_t miss_count = 0;  // Preview calls in a row that brought no face for this engine.
};

// The score rings, the confirmation and the lips flag outlive every one of these resets.

// The detection network has run: the parts forget the gaze, the lip gap and their drop flags.
void reset_detected_face(FoFaceEngine& engine);
// A landmark step failed: the next frame detects.
void reset_failed_landmarks(FoFaceEngine& engine);
// The parts showed that the face is gone: the lips history goes too.
void reset_lost_face(FoFaceEngine& engine);
// This frame brought no face for the engine.
void reset_missed_face(FoFaceEngine& engine);
// The engine has waited too long for its face, or is given another: the shapes, the class and the
// verdicts on the old face go too.
void reset_for_new_face(FoFaceEngine& engine);

// For each face of a call, the slot of its engine.
using FaceMap = std::array<int32_t, FO_MAX_FACES>;
inline constexpr int32_t kNoEngine = -1;
inline constexpr FaceMap kEmptyFaceMap = {kNoEngine, kNoEngine, kNoEngine, kNoEngine, kNoEngine};

using FaceEngines = std::array<std::unique_ptr<FoFaceEngine>, FO_MAX_FACES>;

// Brings every engine that is not there yet into the core shape's configuration.
void prepare_engines(const FaceEngines& engines);

}  // namespace outline

// What a FoEngineHandle points at. Every slot holds an engine, all of one pipeline.
struct FoHandle {
  outline::FaceEngines engines;
  outline::FaceMap face_map{};  // Of the last call.
  // Reports a face that got no engine, without touching another face's result.
  outline::FaceRecord spare_result;

  // Declared last, so that the workers have ended before any engine does.
  qel::TaskPool task_pool_pinned;
  qel::TaskPool task_pool;
};

// Pieces of capture sub-mode 0 as qelTaskFunc bodies, for a caller that spreads faces over threads.
// The engines of one capture handle share networks, so only one of its tasks may run at a time.
#pragma once

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

struct FoNormfaceTask {
  FoFaceEngine* engine;
  const qelImage* image;
  FaceRequest face;
  FaceAlignment alignment{};
  FoStatus status = FO_STATUS_OK;
};

// Aligns the face and warps it into the engine's `face_image`. Logs a failed warp.
void* normface_task(void* argument);

struct FoCaptureTask {
  FoFaceEngine* engine;
  const qelImage* image;
  Shape41 core;  // As a landmark step on this engine has just given it.
};

// Densifies, refines and scores the face, and answers in the engine's result.
void* capture_parts_task(void* argument);

}  // namespace outline

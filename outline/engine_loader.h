// Creates a face engine with the networks of its mode. Loads share nothing, so five may run at
// once.
#pragma once

#include <cstdint>
#include <memory>

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

// Null for a mode that is neither capture nor preview, and on any failure. In capture sub-mode 0 a
// `lender`'s normface, landmark, lips and eye networks are shared instead of loaded again.
std::unique_ptr<FoFaceEngine> create_face_engine(const FoLoadConfig& config,
                                                 const FoFaceEngine* lender = nullptr);

// Accepts an empty slot. Shared networks go with the last engine that holds them.
void destroy_face_engine(std::unique_ptr<FoFaceEngine>& slot);

struct FoLoadTask {
  FoLoadConfig config;
  std::unique_ptr<FoFaceEngine>* slot;  // Receives the engine, or null.
};

// The qelTaskFunc of a FoLoadTask.
void* load_engine_task(void* task);

// qelTaskFunc bodies on a FoFaceEngine. The first gives an engine without a landmark network the
// one of capture index kCaptureGpuInput, or none when that does not load, and leaves a live one,
// lent or not, as it is; the second lets go of whichever it has.
void* load_landmark_model_task(void* engine);
void* unload_landmark_model_task(void* engine);

}  // namespace outline

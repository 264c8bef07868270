// How both preview pipelines run one task for each face and collect what the tasks leave.
#pragma once

#include <bitset>
#include <cstdint>

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

// The task has its engine to itself, and answers in that engine's result.
struct FoFaceTask {
  FoFaceEngine* engine;
  const qelImage* image;
  FaceRequest face;
  bool pinned;  // It runs on the pool that is bound to the fast cores.
};

using FaceSet = std::bitset<FO_MAX_FACES>;

// Runs `task` for each of the first `count` faces on the engine that the handle's face map names,
// and waits. A face that check_face refuses gets FO_STATUS_INVALID_ARGUMENT instead.
void run_face_tasks(FoHandle& handle, const qelImage& image, const FoFaceList& faces, int32_t count,
                    qelTaskFunc task, FaceSet pinned);

// Publishes the first `count` faces' results and gives the call's status.
FoStatus publish_results(FoHandle& handle, int32_t count, FoFaceResult** results);

}  // namespace outline

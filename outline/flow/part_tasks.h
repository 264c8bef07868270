// Runs preview's six part steps on an engine's outline: left and right eyebrow, left and right eye,
// nose, lips. That is their order wherever one is needed.
#pragma once

#include <cstddef>
#include <span>

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

inline constexpr size_t kPartCount = 6;

// A task writes its own part of `shape`, its own score slots, and `status`.
struct FoPartTask {
  FoFaceEngine* engine;
  const qelImage* image;
  Shape103* shape;
  const GazeHistory* gaze;  // What the eyes start from.
  FoStatus status = FO_STATUS_OK;
};

// qelTaskFunc bodies on a FoPartTask. Each logs its failure.
void* refine_left_eyebrow_task(void* task);
void* refine_right_eyebrow_task(void* task);
void* refine_left_eye_task(void* task);
void* refine_right_eye_task(void* task);
void* refine_nose_task(void* task);
void* refine_lips_task(void* task);

// Takes each part's points from its own copy; the contour stays.
void merge_part_points(Shape103& shape, std::span<const Shape103, kPartCount> copies);

// The same work in two tasks, for machines with few cores. Each stops at its first failure.
void* refine_eyebrows_and_eyes_task(void* task);
void* refine_nose_and_lips_task(void* task);
// Points 0-61 and the pupils come from `upper`, the rest from `lower`.
void merge_face_halves(Shape103& shape, const Shape103& upper, const Shape103& lower);

// All six at once on the handle's pools, each on a copy of the outline. Gives and logs the first
// failure; the copies are merged even then.
FoStatus refine_parts_in_parallel(FoHandle& handle, FoFaceEngine& engine, const qelImage& image);

// On this thread and on the outline itself, up to the first failure. Logs nothing.
FoStatus refine_parts_in_sequence(FoFaceEngine& engine, const qelImage& image);

}  // namespace outline

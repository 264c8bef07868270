// The moves between the landmark step and the part steps that every pipeline makes, on the engine's
// `shape`.
#pragma once

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

// Makes the first 95 points from the core shape.
FoStatus densify_outline(FoFaceEngine& engine, const Shape41& core);

// Writes the result's pose from the first 95 points.
void estimate_outline_pose(FoFaceEngine& engine, const qelImage& image);

// Tells the part steps what the landmark step found, and the head pose that is to pick their
// models.
void brief_parts(FoFaceEngine& engine, const FoHeadPose& pose);

// In place of the part steps: the last eight points become midpoints of others, and the slots that
// the landmark step does not write repeat the face score.
void derive_parts(Shape103& shape, FoPartScores& scores);

}  // namespace outline

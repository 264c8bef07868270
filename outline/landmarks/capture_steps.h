// Capture's ways to the core shape of one face, and its verdict on the finished outline. Points are
// in pixels of the image. After a failure the outputs may hold anything.
#pragma once

#include "outline/landmarks/landmark_engine.h"

namespace outline {

// Normface, then the 51-point network; `core` is a subset of `net51`. Fails with
// FO_STATUS_INVALID_ARGUMENT when the face cannot be aligned, and with FO_STATUS_UNSUPPORTED when
// the eyes come out below the nose.
FoStatus fit_landmarks_cnn_cap(LandmarkEngine& engine, const qelImage& image,
                               const FaceRequest& face, Shape41& core, Shape51& net51);

// Regression from the mean shape in the caller's box.
FoStatus fit_landmarks_sdm_cap(LandmarkEngine& engine, const qelImage& image,
                               const FaceRequest& face, Shape41& core);

// Follows fit_landmarks_sdm_cap: a second regression, in a frame aligned on `core`, with the start
// shape and cascade of the first one's pose. Writes the face score.
FoStatus refine_landmarks_sdm_cap(LandmarkEngine& engine, const qelImage& image, Shape41& core,
                                  FoPartScores& scores);

// The class that refine_landmarks_sdm_cap would take now.
PoseClass refine_class_of_fit(const LandmarkEngine& engine, const qelImage& image);

// Writes the feature vector that the outline is scored on into the engine's SdmSet. It is taken in
// the frame of fit_landmarks_cnn_cap or refine_landmarks_sdm_cap, whichever ran last.
void describe_outline(LandmarkEngine& engine, Shape103 outline);

// Completes `scores`, which holds the parts' already. FO_STATUS_FACE_LOST unless an eye, the nose
// or the lips scored well.
FoStatus score_outline_cap(LandmarkEngine& engine, const Shape103& outline, FoPartScores& scores);

}  // namespace outline

// Preview's ways to the core shape of one face: three that find a face, and two that follow it from
// the frame before. Each writes the face, eyebrow and nose slots of `scores` and decides:
//
//   FO_STATUS_OK         `out` holds the shape in pixels of the image, and the engine tracks it.
//   FO_STATUS_FACE_LOST  the scores were too low, and `out` is zero; or a network failed.
//
// Any other status is that of the alignment or a crop. The caller makes the engine idle after every
// failure.
#pragma once

#include "outline/landmarks/landmark_engine.h"

namespace outline {

// Normface, then the detection network.
FoStatus detect_landmarks_dl_pre(LandmarkEngine& engine, const qelImage& image,
                                 const FaceRequest& face, Shape41& out, FoPartScores& scores);

// Regression from the mean shape in the caller's box. Writes `pose`.
FoStatus fit_landmarks_box_sdm_pre(LandmarkEngine& engine, const qelImage& image,
                                   const FaceRequest& face, Shape41& out, FoPartScores& scores,
                                   FoHeadPose& pose);

// Normface of the given kind, then regression. Writes `pose`.
FoStatus fit_landmarks_normface_sdm_pre(LandmarkEngine& engine, const qelImage& image,
                                        const FaceRequest& face, FoNormfaceKind kind, Shape41& out,
                                        FoPartScores& scores, FoHeadPose& pose);

struct TrackingOptions {
  FoHeadPose last_pose{};   // Of the frame before; it picks the models.
  bool confirm = true;      // Whether a confirmed face survives one low score.
  bool multi_face = false;  // Halves the regression after a network.
};

// The network of the pose's class, polished by two stages of regression.
FoStatus track_landmarks_dl_pre(LandmarkEngine& engine, const qelImage& image,
                                const FaceRequest& face, const TrackingOptions& options,
                                Shape41& out, FoPartScores& scores);

// The whole cascade of the pose's class.
FoStatus track_landmarks_sdm_pre(LandmarkEngine& engine, const qelImage& image,
                                 const FaceRequest& face, const TrackingOptions& options,
                                 Shape41& out, FoPartScores& scores);

}  // namespace outline

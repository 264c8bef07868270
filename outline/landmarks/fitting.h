// The moves that the landmark steps share. Those that take the engine work on
// its `frame_shape41` and the gradient maps of the last crop.
#pragma once

#include <cstdint>
#include <span>

#include "outline/landmarks/landmark_engine.h"

namespace outline {

// Runs every stage of a cascade. `sample_offsets` is contour_sample_offsets or empty.
void run_face_cascade(LandmarkEngine& engine, const int16_t* stages,
                      std::span<const FoPointF> sample_offsets);

// A fit that leaves the upper lip far thinner than the lower has put the lower one too low.
void correct_thin_upper_lip(Shape41& shape);

// Uncrosses lips and contour, and keeps the result as `shape_work_a`.
void fix_frame_shape(FrameFit& fit);

// Stores the pose class and the mouth measures of 41 or 51 points, and gives their pose.
FoHeadPose measure_frame_pose(LandmarkEngine& engine, std::span<const FoPointF> in_frame);

// Stores the scores of the whole face, each eyebrow and the nose.
void score_regions(LandmarkEngine& engine);

// The face's score by `face_score_table`; 0 while that is unset.
float score_patch_features(LandmarkEngine& engine);

// Scores a face 0 that is too small in the image for its points to mean anything.
void discount_tiny_face(FrameFit& fit);

// The first fit, from the mean shape in the caller's box, up to `shape41` in the image.
FoStatus fit_from_box(LandmarkEngine& engine, const qelImage& image, const FaceRequest& face);

// The rings, emptied first if no frame has tracked the face since it was found.
BrowScoreHistory& current_brow_history(Tracking& tracking);

// The two ends of a preview step: `shape41` becomes the tracked shape, or the engine goes idle.
// Each sets `out` to match and gives the step's status.
FoStatus hold_face(LandmarkEngine& engine, Shape41& out);
FoStatus drop_face(Tracking& tracking, Shape41& out);

}  // namespace outline

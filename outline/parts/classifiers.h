// Scores a placed part by a small network on a 32 x 32 colour patch aligned to its points: near 1
// when the part is there, near 0 when it is misplaced or covered. Right-hand parts are mirrored, so
// one classifier serves both sides. A frame that gives no colour patch is scored as a black one.
#pragma once

#include "outline/parts/part_engine.h"

namespace outline {

// The box around the lips, in whole pixels of the lips patch: 10 pixels of margin, no flatter than
// 5 : 3, with even sides. A side is below 2 when the lips lie outside the patch.
FoFaceBox mouth_patch_box(const LipPoints& patch_points);

// Each fills the 32 x 32 image `patch` from points of the frame. False when there is no memory for
// the larger image that it is scaled from, or the mouth has no box.
void cut_eye_patch(const qelImage& frame, const EyePoints& eye, Side side, qelImage& patch);
bool cut_eyebrow_patch(const qelImage& frame, const EyebrowPoints& eyebrow, Side side,
                       qelImage& patch);
bool cut_mouth_patch(const qelImage& frame, const LipPoints& patch_points,
                     const LipPoints& image_points, qelImage& patch);

// The score is 1 after a failure. A null frame gives 2 for the eye and 3 for the eyebrow.
FoStatus score_eye_state(PartEngine& engine, const qelImage* frame, const EyePoints& eye, Side side,
                         float& score);
FoStatus score_eyebrow_state(PartEngine& engine, const qelImage* frame,
                             const EyebrowPoints& eyebrow, Side side, float& score);

// `patch_points` are the lips in their step's patch and `image_points` the same in the frame.
// A failure writes nothing.
FoStatus score_mouth_state_cap(PartEngine& engine, const qelImage& frame,
                               const LipPoints& patch_points, const LipPoints& image_points,
                               float& score);
FoStatus score_mouth_state_pre(PartEngine& engine, const qelImage& frame,
                               const LipPoints& patch_points, const LipPoints& image_points,
                               float& score, float& smoothed);

// Enters a mouth score into the history and gives their mean. A score that jumps is left out of the
// mean, and out of the history too if the next one turns back.
float smooth_mouth_state(float score, LipsState& state);

}  // namespace outline

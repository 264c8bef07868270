// The eye steps: twelve lid points and three of the pupil, scored by the eye classifier. When that
// fails, a step still writes its points, scores them 1 and gives FO_STATUS_FAILED.
// part_engine.h tells what all steps have in common.
#pragma once

#include "outline/parts/part_crop.h"
#include "outline/parts/part_engine.h"

namespace outline {

// The far eye of a head that is turned by more than 30 degrees has models of its own.
PartPose eye_pose(Side side, float yaw);

// Aligned on the outline.
PartModel eye_model_pre(const PartTables& tables, Side side, float yaw);

// The gaze that both eyes start from: that of an eye which was recently seen well.
Gaze expected_gaze(const GazeHistory& history);
void shift_by_gaze(Gaze gaze, EyePoints& start);
Gaze measure_gaze(const EyePoints& eye);

// `history` is what the step takes the gaze of earlier frames from: engine.state.gaze, or a copy of
// it while the other eye's step is running. Both scores receive the classifier's mean over the last
// five frames. 2 for a null frame.
FoStatus refine_eye_pupil_bigpose_sdm_pre(PartEngine& engine, const qelImage* frame, Side side,
                                          const GazeHistory& history, OutlineIn shape_in,
                                          OutlineOut shape_out, float& score, float& score_b);

// Aligned on the core shape.
PartModel eye_model_cap(const PartTables& tables, Side side,
                        int32_t sdm_iterations = kSdmIterations);

// 3 for a null image.
FoStatus refine_eye_sdm_cap(PartEngine& engine, const qelImage* image, Side side, CoreShapeIn core,
                            OutlineOut points103, float& score);

// The 112 x 112 crop of the eye networks, aligned on the outline.
PartAlignment eye_network_alignment(Side side);

// A side that is neither left nor right is scored and not written. 2 for a null image.
FoStatus refine_eye_dl_cap(PartEngine& engine, const qelImage* image, Side side, OutlineIn shape_in,
                           OutlineOut shape_out, float& score);

}  // namespace outline

// The eyebrow steps. Both fit the right eyebrow in a mirror, with the left one's tables.
// part_engine.h tells what all steps have in common.
#pragma once

#include "outline/parts/part_crop.h"
#include "outline/parts/part_engine.h"

namespace outline {

// Aligned on the outline.
PartModel eyebrow_model_pre(const PartTables& tables, Side side, float yaw);

// Smooths the points against the previous frame's. 2 for a null frame.
FoStatus refine_eyebrow_sdm_pre(PartEngine& engine, const qelImage* frame, Side side,
                                OutlineIn shape_in, OutlineOut shape_out, float& score);

// Starts from eyebrow_mean_shape, in the crop of eyebrow_crop.h.
Cascade eyebrow_cascade_cap(const PartTables& tables, int32_t sdm_iterations = kSdmIterations);

// Writes the points only when the score is above 0.5. An eyebrow too small to crop scores 0.
// 3 for a null image.
FoStatus refine_eyebrow_sdm_cap(PartEngine& engine, const qelImage* image, Side side,
                                CoreShapeIn core, OutlineOut points103, float& score);

}  // namespace outline

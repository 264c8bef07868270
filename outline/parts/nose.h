// The nose steps: eighteen points are fitted, and the fourteen of kNoseOutputs are scored and
// written. part_engine.h tells what all steps have in common.
#pragma once

#include "outline/parts/part_crop.h"
#include "outline/parts/part_engine.h"

namespace outline {

NoseSet nose_set(float yaw, float pitch);

// Aligned on the outline. A head turned to positive yaw is mirrored into one turned the other way.
PartModel nose_model_pre(const PartTables& tables, NoseSet set);

// Smooths the points against the previous frame's. 2 for a null frame.
FoStatus refine_nose_sdm_pre(PartEngine& engine, const qelImage* frame, OutlineIn shape_in,
                             OutlineOut shape_out, float& score);

// Aligned on the core shape.
PartModel nose_model_cap(const PartTables& tables, NoseSet set,
                         int32_t sdm_iterations = kSdmIterations);

// 3 for a null image.
FoStatus refine_nose_sdm_cap(PartEngine& engine, const qelImage* image, CoreShapeIn core,
                             OutlineOut points103, float& score);

}  // namespace outline

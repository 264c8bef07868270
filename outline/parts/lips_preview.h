// The preview lips step: a network places the twenty points, two regression stages polish them, and
// their inner gap decides whether the lips count as closed.
// part_engine.h tells what all steps have in common.
#pragma once

#include "outline/parts/part_crop.h"
#include "outline/parts/part_engine.h"

namespace outline {

// The 112 x 112 crop of a lips network, aligned on the outline.
PartAlignment lips_network_alignment_pre(LipsNetwork network);

// Aligned on the outline, whose lips also start the cascade.
PartModel lips_model_pre(const PartTables& tables, bool mouth_open);

// Uncrosses the inner lips, which are in the patch, and records their gap. The lips count as closed
// while they are nearly so and have touched within five frames; then each facing pair is merged.
bool settle_inner_lips(LipPoints& lips, bool restart, LipsState& state);

// The descriptor score of `lips`, by the row of weights that suits the pose and the inner gap.
float score_lips_pre(const MouthScoreWeights& weights, const PartContext& context, float inner_gap,
                     const LipPoints& lips, SdmWork& work);

// Writes the network's points into `shape_in` and goes on with refine_lip_sdm_pre. 2 for a null
// frame.
FoStatus refine_lip_dl_pre(PartEngine& engine, const qelImage* frame, OutlineOut shape_in,
                           OutlineOut shape_out, float& score, FoLipsStatus& lips_status);

// When the classifier fails, the lips flag and the histories of the fit have moved on, but no point
// or score is written. 2 for a null frame.
FoStatus refine_lip_sdm_pre(PartEngine& engine, const qelImage* frame, OutlineIn shape_in,
                            OutlineOut shape_out, float& score, FoLipsStatus& lips_status);

}  // namespace outline

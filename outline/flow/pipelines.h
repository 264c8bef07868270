// The four roads of a qelfoDetectOutline call. The export has tested the arguments: the frame is
// well formed, the list has at least one face with both its arrays, and the handle was loaded for
// this pipeline. Each fills `results` for the faces that it handles and gives the call's status.
#pragma once

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

// Capture: face k on engine k, one after another on the calling thread.
FoStatus detect_outline_cap(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                            FoFaceResult** results);
FoStatus detect_outline_sdm_cap(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                                FoFaceResult** results);

// Preview with refined parts. One face has its parts refined side by side; two or three faces are
// worked on side by side, and the smallest of three takes a cheaper road.
FoStatus detect_outline_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                            FoFaceResult** results);

// Preview by regression alone, up to five faces side by side.
FoStatus detect_outline_sdm_pre(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                                FoFaceResult** results);

}  // namespace outline

// Decides which engine works on which face of a preview frame. The caller's list has no order, so a
// face is known only by lying where an engine's last landmarks lay.
#pragma once

#include <cstdint>

#include "outline/flow/face_engine.h"
#include "qel_outline.h"

namespace outline {

// Wide enough for any rectangle that a caller can write.
struct WideBox {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// Near each other and alike in size, or one centred in or inside the other. A box of width 0
// matches nothing.
bool faces_overlap(const WideBox& engine_box, const WideBox& face_box);

// Gives each of the first five faces an engine of its own: the one that tracks it, else an idle
// one, else the one that has missed its face longest. An engine forgets its face on the sixth miss
// in a row. Entries beyond the list are kNoEngine.
FaceMap associate_faces_pre(const FoFaceList& faces, const FaceEngines& engines);

}  // namespace outline

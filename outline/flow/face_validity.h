// Tracking follows whatever lies where the face was, a hand included. The part scores are what
// tells that it is no longer a face.
#pragma once

#include "outline/parts/part_state.h"
#include "qel_outline.h"

namespace outline {

// FO_STATUS_OK or FO_STATUS_FACE_LOST. A face is lost when several parts' scores fall at once, or
// when too little of it scores well; one of several faces is asked for less.
FoStatus check_face_valid_pre(const FoPartScores& scores, const PartState& parts, bool multi_face);

}  // namespace outline

// A sheet of the worst faces of one sub-mode in upright BGR frames, to be looked at: those that
// failed, then those with the largest error, each cut out around its labelled square. Labels are
// green, found points red, and a line joins each label to its point, so that a shift, a mirrored
// index or swapped parts shows as a pattern of lines even where the two point sets coincide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/accuracy/measure.h"

namespace accuracy {

// Writes `stem`.png and `stem`.txt, which lists every tile with its face and figures and, for each
// kind of frame, each part's mean offset and error over the faces with status 0; offsets are turned
// back into the upright photo, so that a half pixel lost in a quarter turn shows as a shift that
// the upright frames lack. Throws std::runtime_error when a file cannot be written.
void write_sheet(const std::string& stem, uint32_t submode, int32_t worst,
                 const std::vector<LabelledFace>& faces, const std::vector<Photo>& photos,
                 const Measurements& measurements);

}  // namespace accuracy

// Samples an NV12 or NV21 frame and converts it to B, G, R in one pass, eight columns of two rows
// at a time. A 2 x 2 block of the output takes its chroma from its top right pixel.
#pragma once

#include "outline/geometry/frame.h"
#include "outline/geometry/points.h"

namespace outline {

// What the groups of eight show beyond the frame. The columns that remain are darkened either way.
enum class FusedBorder {
  kContinueEdge,
  kBlack,
};

// `origin`, `right` and `below` are the frame positions of the output pixels (0, 0), (1, 0) and
// (0, 1), and may be any floats. The frame is semi-planar and the output's sides are even.
void warp_semi_planar(const MutablePlane& output, const FrameView& frame, FoPointF origin,
                      FoPointF right, FoPointF below, FusedBorder border);

}  // namespace outline

// Bilinear warps of a B, G, R, NV12, NV21 or YV12 frame into a B, G, R image of the caller's size.
// On NV12 and NV21 the plain names sample and convert in one vector pass; the `_scalar` forms agree
// with them to within a few levels inside the frame, but not beyond its edges.
//
// Results: 0 with every pixel written; otherwise nothing is written, and the result is
//   1  no temporary image (YV12, and YUV in the `_scalar` forms): out of memory or an odd size;
//   3  a frame without colour or without a view, a degenerate fit, or an odd size in the vector
//      pass.
#pragma once

#include <cstdint>

#include "outline/geometry/frame.h"
#include "outline/geometry/orientation.h"
#include "outline/geometry/transform.h"

namespace outline {

// Cuts the normalised face through a NormfaceMap of `theta` (six values), the window `crop` (x, y,
// width, height) and `code`. Beyond the frame the vector pass continues its edge; the others give
// black.
int32_t get_normface_bili(const qelImage* frame, const float* theta, const int32_t* crop,
                          FoOrientation code, qelImage* output);
int32_t get_normface_bili_scalar(const qelImage* frame, const float* theta, const int32_t* crop,
                                 FoOrientation code, qelImage* output);

// Fits the similarity that carries `image_points` onto `reference_points` (output pixels), always
// writes it to `similarity`, and cuts the patch through it. Beyond the frame the patch is black;
// the `_scalar` form makes it mid-gray for a B, G, R frame.
int32_t warp_bgr_by_similarity(qelImage* output, const qelImage* frame,
                               const FoPointF* image_points, const FoPointF* reference_points,
                               int32_t n, FoSimilarity* similarity);
int32_t warp_bgr_by_similarity_scalar(qelImage* output, const qelImage* frame,
                                      const FoPointF* image_points,
                                      const FoPointF* reference_points, int32_t n,
                                      FoSimilarity* similarity);

}  // namespace outline

// Bilinear warps into gray working planes. Source positions advance in fixed point. Columns are
// computed in groups of eight and then one by one, and the two differ in rounding and in how they
// continue the source beyond its edges; trained tables depend on these exact bytes.
//
// Source and destination are different buffers. A destination without pixels gives 0.
#pragma once

#include <cstdint>

#include "outline/geometry/frame.h"
#include "outline/geometry/transform.h"

namespace outline {

// Fits the similarity that carries `image_points` onto `reference_points`, always writes it to
// `similarity`, and fills dst from the frame through it, reflecting the frame at its edges.
// Returns 3, with dst untouched, for a degenerate fit, a YV12 frame or one that has no view.
int32_t warp_gray_by_similarity(FoGrayPlane* dst, const qelImage* src, const FoPointF* image_points,
                                const FoPointF* reference_points, int32_t n,
                                FoSimilarity* similarity);

// The same in double precision throughout; it takes YV12 too.
int32_t warp_gray_by_similarity_scalar(FoGrayPlane* dst, const qelImage* src,
                                       const FoPointF* image_points,
                                       const FoPointF* reference_points, int32_t n,
                                       FoSimilarity* similarity);

// dst(p) = src(matrix p), continuing the source's edge. The matrix is taken to be a similarity:
// m[3] and m[4] are not read. Returns -1 for a null argument or plane, 3 for a source side outside
// kMinFrameSide..kMaxFrameSide.
int32_t warp_affine_gray(FoGrayPlane* dst, const FoGrayPlane* src, const FoAffine* matrix);

// The same for a source that has `pad` pixels around an image the size of `bounds`; pixels beyond
// that image are 0. Returns 2 for a null argument or plane, or bounds that src does not hold.
int32_t warp_affine_gray_padded(FoGrayPlane* dst, const FoGrayPlane* bounds, const FoGrayPlane* src,
                                int32_t pad, const FoAffine* matrix);

// The same in Q16; pixels beyond the source are 0. Returns -1 for a null argument or plane.
int32_t warp_affine_gray_q16(FoGrayPlane* dst, const FoGrayPlane* src, const FoAffine* matrix);

// Turns src about its centre by `angle` radians (by -angle when `positive` is 0), from the x axis
// toward the y axis, then shifts it by (cx, cy). The source is reflected at its edges. Returns 3
// for a source without pixels.
int32_t rotate_gray_image(FoGrayPlane* dst, const FoGrayPlane* src, int32_t cx, int32_t cy,
                          int32_t positive, float angle);

// The same pixel by pixel, about the destination's centre. It serves planes of unequal sizes.
int32_t rotate_gray_image_scalar(FoGrayPlane* dst, const FoGrayPlane* src, int32_t cx, int32_t cy,
                                 int32_t positive, float angle);

}  // namespace outline

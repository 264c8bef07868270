// Squares around a face box, cut from the frame and scaled into a gray plane. Each crop hands back
// its square and scale: a frame point p lies in the plane at (p - (square.x, square.y)) * scale.
// A pixel is the nearest source pixel or the mean of the 3 x 3 around it, so the cost does not
// depend on the size of the box or of the frame.
//
// Any box may be passed. Result 2 with nothing written: a square too small, or one that does not
// fit 32 bits. Result 3 with square and scale written and the plane cleared: a frame without a
// view.
#pragma once

#include <cstdint>

#include "outline/geometry/frame.h"
#include "outline/geometry/orientation.h"
#include "outline/geometry/points.h"

namespace outline {

// How a box's margin follows from the factor, with s the mean of the box's sides. Other values
// give result 2.
inline constexpr int32_t kMarginSixth = 0;    // s * factor / 6
inline constexpr int32_t kMarginCentred = 1;  // s * (factor - 1) / 2

// The square of side s * factor, with a little more room toward the chin; the s x s square at the
// box's corner when `keep_box` is not 0 or the code is unknown. Luma is read at the nearest pixel
// and B, G, R by the 3 x 3 mean; beyond the frame the plane is 128.
int32_t crop_face_box_gray(FoGrayPlane* dst, const qelImage* src, FoFaceBox box, int32_t mode,
                           FoFaceBox* square, float* scale, int32_t keep_box, FoOrientation code,
                           float factor);

// The same with the 3 x 3 mean for luma too.
int32_t crop_face_box_gray_smooth(FoGrayPlane* dst, const qelImage* src, FoFaceBox box,
                                  int32_t mode, FoFaceBox* square, float* scale, int32_t keep_box,
                                  FoOrientation code, float factor);

// The square of twice the box's longer side, centred on it, by the 3 x 3 mean. The 41 `points` are
// moved into the plane. Only the region that the frame covers is computed, less its last row and
// column; the rest is 0. When `unmirrored` is 0 the pixels, not the points, are mirrored about that
// region. A luma frame also gives 2, with everything written, when no column can be computed.
int32_t crop_face_square_gray(FoGrayPlane* dst, const qelImage* src, FoFaceBox box,
                              FoPointF* points, FoFaceBox* square, float* scale,
                              int32_t unmirrored);

// The same, but a region without a computable column is no failure.
int32_t crop_face_square_gray_scalar(FoGrayPlane* dst, const qelImage* src, FoFaceBox box,
                                     FoPointF* points, FoFaceBox* square, float* scale,
                                     int32_t unmirrored);

// Any other expansion keeps the s x s square at the box's corner.
inline constexpr int32_t kExpandByFactor = 0;
inline constexpr int32_t kExpandByTenth = 3;

// The square of crop_face_box_gray, sampled like crop_face_square_gray. Also returns 2 for a box
// under 2 x 2 and, with everything written, for a square that the frame does not reach.
int32_t crop_face_box_mean_gray(FoGrayPlane* dst, const qelImage* src, FoFaceBox box, int32_t mode,
                                FoFaceBox* square, float* scale, int32_t expansion,
                                FoOrientation code, float factor);

// The centred square of 1.9 times the longer side, from a B, G, R frame (else 3) into an R, G, B
// image, by the 3 x 3 mean of each channel. The frame is reflected at its edges.
int32_t crop_face_square_rgb(qelImage* dst, const qelImage* src, FoFaceBox box, FoFaceBox* square,
                             float* scale);

// The box itself, from a gray plane that is reflected at its edges, by the 3 x 3 mean. The window
// is shifted to lie within the source's columns, so a source under 3 wide gives 2.
int32_t crop_box_mean_gray(FoGrayPlane* dst, const FoGrayPlane* src, FoFaceBox box,
                           FoFaceBox* square, float* scale);

// The same into all three bytes of a packed image.
int32_t crop_box_mean_gray_to_bgr(qelImage* dst, const FoGrayPlane* src, FoFaceBox box,
                                  FoFaceBox* square, float* scale);

// The same as crop_box_mean_gray, with each of the window's columns reflected by itself.
int32_t crop_box_mean_gray_scalar(FoGrayPlane* dst, const FoGrayPlane* src, FoFaceBox box,
                                  FoFaceBox* square, float* scale);

// The whole frame, sampled like crop_face_box_gray, into an image of one byte a pixel.
int32_t resize_image_to_gray(const qelImage* src, qelImage* dst);

// Scales the first plane of src to 240 pixels on the long side and a multiple of 4 on the other,
// into the caller's dst->data[0], and describes the result in dst.
int32_t resize_luma_to_240(const qelImage* src, qelImage* dst);

}  // namespace outline

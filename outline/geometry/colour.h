// Conversions from B, G, R to gray and from video-range BT.601 YUV 4:2:0 to B, G, R. They work on
// the library's own images: the records' format codes are not read, nothing is checked, and the
// result is 0. Names that differ only in `_neon` give the same bytes at the same precision.
#pragma once

#include <cstdint>

#include "outline/geometry/frame.h"

namespace outline {

inline constexpr uint32_t kGrayFromBlue = 117;
inline constexpr uint32_t kGrayFromGreen = 601;
inline constexpr uint32_t kGrayFromRed = 306;
inline constexpr int kGrayShift = 10;

constexpr uint8_t gray_of_bgr(const uint8_t* bgr) {
  return static_cast<uint8_t>(
      (kGrayFromBlue * bgr[0] + kGrayFromGreen * bgr[1] + kGrayFromRed * bgr[2]) >> kGrayShift);
}

// The source gives the size.
int32_t bgr_to_gray_neon(FoGrayPlane* dst, const qelImage* src);
int32_t bgr_to_gray(FoGrayPlane* dst, const qelImage* src);

// The destination gives the size, which is even. nv21_to_bgr_neon computes in Q13 and the others
// in Q20; the two agree to within one level.
int32_t nv21_to_bgr_neon(const qelImage* src, qelImage* dst);
int32_t nv21_to_bgr(const qelImage* src, qelImage* dst);
int32_t nv21_to_bgr_q20_neon(const qelImage* src, qelImage* dst);
int32_t nv12_to_bgr(const qelImage* src, qelImage* dst);
int32_t yv12_to_bgr(const qelImage* src, qelImage* dst);

}  // namespace outline

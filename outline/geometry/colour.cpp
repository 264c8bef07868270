#include "outline/geometry/colour.h"

#include <cstring>

#include "outline/geometry/colour_lanes.h"
#include "platform/neon.h"

namespace outline {
namespace {

constexpr int32_t kLanes = 8;

int16x8_t widen(uint8x8_t bytes) { return vreinterpretq_s16_u16(vmovl_u8(bytes)); }

uint8x8_t load_four(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return vreinterpret_u8_u32(vdup_n_u32(word));
}

// One row of chroma, read by luma column.
template <FrameLayout kLayout>
class ChromaRow {
 public:
  static constexpr bool kUFirst = kLayout == FrameLayout::kNv12;

  ChromaRow(const qelImage& image, ptrdiff_t row) {
    const int32_t pitch = kPlanar || image.pitch[1] != 0 ? image.pitch[1] : image.pitch[0];
    first_ = image.data[1] + row * pitch;
    second_ = kPlanar ? image.data[2] + row * image.pitch[2] : first_ + 1;
  }

  uint8_t u(int32_t column) const { return (kUFirst ? first_ : second_)[index(column)]; }
  uint8_t v(int32_t column) const { return (kUFirst ? second_ : first_)[index(column)]; }

  uint8x8_t four_pairs(int32_t column) const {
    if constexpr (!kPlanar) return vld1_u8(first_ + column);
    return vzip1_u8(load_four(first_ + index(column)), load_four(second_ + index(column)));
  }

 private:
  static constexpr bool kPlanar = kLayout == FrameLayout::kYv12;

  static int32_t index(int32_t column) { return kPlanar ? column >> 1 : column & ~1; }

  const uint8_t* first_;
  const uint8_t* second_;
};

template <FrameLayout kLayout, const YuvFormula& kFormula>
int32_t convert_yuv(const qelImage& src, const qelImage& dst) {
  const PlaneView luma = view_of(src);
  const MutablePlane bgr = pixels_of(dst);
  for (int32_t y = 0; y + 1 < bgr.height; y += 2) {
    const ChromaRow<kLayout> chroma(src, y / 2);
    int32_t x = 0;
    for (; x + kLanes <= bgr.width; x += kLanes) {
      const ChromaTerms<kFormula> terms(widen(chroma.four_pairs(x)), chroma.kUFirst);
      vst3_u8(bgr.row(y) + 3 * x, terms.to_bgr(widen(vld1_u8(luma.row(y) + x))));
      vst3_u8(bgr.row(y + 1) + 3 * x, terms.to_bgr(widen(vld1_u8(luma.row(y + 1) + x))));
    }
    for (; x < (bgr.width & ~1); ++x) {
      for (const int32_t row : {y, y + 1}) {
        yuv_to_bgr<kFormula>(luma.row(row)[x], chroma.u(x), chroma.v(x), bgr.row(row) + 3 * x);
      }
    }
  }
  return FO_STATUS_OK;
}

}  // namespace

int32_t bgr_to_gray_neon(FoGrayPlane* dst, const qelImage* src) {
  const PlaneView bgr = view_of(*src);
  const FoGrayPlane gray{bgr.width, bgr.height, dst->data};
  for (int32_t y = 0; y < gray.height; ++y) {
    const uint8_t* in = bgr.row(y);
    uint8_t* out = gray.row(y);
    int32_t x = 0;
    for (; x + kLanes <= gray.width; x += kLanes)
      vst1_u8(out + x, gray_of_eight(vld3_u8(in + 3 * x)));
    for (; x < gray.width; ++x) out[x] = gray_of_bgr(in + 3 * x);
  }
  return FO_STATUS_OK;
}

int32_t bgr_to_gray(FoGrayPlane* dst, const qelImage* src) { return bgr_to_gray_neon(dst, src); }

int32_t nv21_to_bgr_neon(const qelImage* src, qelImage* dst) {
  return convert_yuv<FrameLayout::kNv21, kYuvQ13>(*src, *dst);
}

int32_t nv21_to_bgr(const qelImage* src, qelImage* dst) { return nv21_to_bgr_q20_neon(src, dst); }

int32_t nv21_to_bgr_q20_neon(const qelImage* src, qelImage* dst) {
  return convert_yuv<FrameLayout::kNv21, kYuvQ20>(*src, *dst);
}

int32_t nv12_to_bgr(const qelImage* src, qelImage* dst) {
  return convert_yuv<FrameLayout::kNv12, kYuvQ20>(*src, *dst);
}

int32_t yv12_to_bgr(const qelImage* src, qelImage* dst) {
  return convert_yuv<FrameLayout::kYv12, kYuvQ20>(*src, *dst);
}

}  // namespace outline

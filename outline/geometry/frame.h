// The checked view of a caller's frame, through which every crop and warp reads. A view exists only
// if every byte that its planes describe may be read, and if its sizes fit the warps' 16-bit lanes.
#pragma once

#include <cstdint>
#include <optional>

#include "outline/geometry/plane.h"
#include "qel_outline.h"

namespace outline {

inline constexpr int32_t kMinFrameSide = 2;
inline constexpr int32_t kMaxFrameSide = 32767;  // the largest pitch, too

constexpr bool is_frame_side(int32_t side) {
  return side >= kMinFrameSide && side <= kMaxFrameSide;
}

enum class FrameLayout : uint8_t {
  kBgr,       // format 1
  kLumaOnly,  // formats 8 and 9, of which only the first plane is ever read
  kNv12,
  kNv21,
  kYv12,
};

struct FrameView {
  FrameLayout layout;
  // B, G, R pixels or luma.
  PlaneView pixels;
  // Half as wide and high as `pixels`, rounded down. NV12 and NV21 have their byte pairs in [0];
  // YV12 has V in [0] and U in [1].
  PlaneView chroma[2];

  int32_t width() const { return pixels.width; }
  int32_t height() const { return pixels.height; }
  bool is_semi_planar() const {
    return layout == FrameLayout::kNv12 || layout == FrameLayout::kNv21;
  }
};

// Nothing for a null record, an unknown format or a malformed frame. A chroma pitch of 0 in NV12
// and NV21 stands for the luma pitch.
std::optional<FrameView> view_frame(const qelImage* image);

// False for a null record, a null plane, a side outside kMinFrameSide..kMaxFrameSide, or a pitch
// below one row or above kMaxFrameSide. An unknown format is not malformed: only its first plane
// pointer and its sides are tested.
bool is_frame_well_formed(const qelImage* image);

// The first plane of an image that the library made itself, unchecked.
inline MutablePlane pixels_of(const qelImage& image) {
  return {image.data[0], image.width, image.height, image.pitch[0]};
}

inline PlaneView view_of(const qelImage& image) {
  return {image.data[0], image.width, image.height, image.pitch[0]};
}

}  // namespace outline

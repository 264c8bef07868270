// What each index of a landmark array means. A layout is known by its point count. Left and right
// are those of the image, not of the person.
#pragma once

#include <array>
#include <cstdint>

namespace outline {

enum FoShapeLayout : int32_t {
  kLayoutFivePoints = 5,
  kLayoutContour9 = 9,
  kLayoutEyebrow = 10,
  kLayoutEye = 15,  // twelve lid points, then three of the pupil
  kLayoutShape16 = 16,
  kLayoutNose = 18,
  kLayoutContour19 = 19,
  kLayoutLips = 20,
  kLayoutShape26 = 26,
  kLayoutShape29 = 29,
  kLayoutShape33 = 33,
  kLayoutShape41 = 41,
  kLayoutShape51 = 51,
  kLayoutDense = 95,
  kLayoutResult = 103,
};

struct IndexRange {
  int32_t first;
  int32_t count;

  constexpr int32_t end() const { return first + count; }
  constexpr int32_t last() const { return end() - 1; }
  constexpr bool contains(int32_t i) const { return i >= first && i < end(); }
};

// The core shape of detection and tracking. Each eyebrow and eye runs: left end, top, right end,
// bottom.
namespace shape41 {
inline constexpr IndexRange kContour{0, 9};  // left temple, over the chin, to the right temple
inline constexpr IndexRange kLeftEyebrow{9, 4};
inline constexpr IndexRange kRightEyebrow{13, 4};
inline constexpr IndexRange kLeftEye{17, 4};
inline constexpr IndexRange kRightEye{21, 4};
inline constexpr IndexRange kNose{25, 10};  // left root, along the bottom, to the right root
inline constexpr IndexRange kMouth{35, 6};
inline constexpr int32_t kChin = 4;
inline constexpr int32_t kMouthLeft = 35;
inline constexpr int32_t kMouthTop = 36;
inline constexpr int32_t kMouthRight = 37;
inline constexpr int32_t kMouthBottom = 38;
inline constexpr int32_t kInnerUpperLip = 39;
inline constexpr int32_t kInnerLowerLip = 40;
}  // namespace shape41

// The capture network's shape: the dense contour, then the core shape without its contour.
namespace shape51 {
inline constexpr IndexRange kContour{0, 19};
inline constexpr int32_t kInnerOffset = 10;  // added to a core index from 9 up
}  // namespace shape51

// Where the nine core contour points lie in the contour of 19.
inline constexpr std::array<int32_t, 9> shape51_contour_map = {0, 2, 4, 6, 9, 12, 14, 16, 18};

// The result. Its first 95 points are the dense shape. Eyebrows, eyes and lips run clockwise from
// their left end.
namespace shape103 {
inline constexpr IndexRange kContour{0, 19};
inline constexpr IndexRange kLeftEyebrow{19, 10};
inline constexpr IndexRange kRightEyebrow{29, 10};
inline constexpr IndexRange kLeftEye{39, 12};
inline constexpr IndexRange kRightEye{51, 12};
inline constexpr IndexRange kNose{63, 12};
inline constexpr IndexRange kLips{75, 20};
inline constexpr IndexRange kLeftPupil{95, 3};
inline constexpr IndexRange kRightPupil{98, 3};
inline constexpr IndexRange kNoseExtra{101, 2};
inline constexpr int32_t kChin = 9;
}  // namespace shape103

// The lips alone, as they lie in the result from shape103::kLips.first on.
namespace lips20 {
inline constexpr int32_t kLeft = 0;
inline constexpr int32_t kTop = 3;
inline constexpr int32_t kRight = 6;
inline constexpr int32_t kBottom = 9;
inline constexpr int32_t kInnerLeft = 12;
inline constexpr int32_t kInnerTop = 14;
inline constexpr int32_t kInnerRight = 16;
inline constexpr int32_t kInnerBottom = 18;
}  // namespace lips20

// The index in the 51-point shape of a point of the core shape.
constexpr int32_t shape51_index(int32_t core_index) {
  return shape41::kContour.contains(core_index) ? shape51_contour_map[core_index]
                                                : core_index + shape51::kInnerOffset;
}

}  // namespace outline

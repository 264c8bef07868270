// Where each part's points lie in the 103-point outline, and how they trade places in a mirror.
//
//   eyebrow  0-5 the upper edge from left to right, 6-9 back along the lower edge
//   eye      0 the left corner, 1-5 the upper lid, 6 the right corner, 7-11 the lower lid back,
//            12-14 the left edge, centre and right edge of the iris
//   nose     0-15 down the left side and up the right, 16 and 17 on the midline; 0, 2, 13 and 15
//            only help the regression
//   lips     see lips20; the 24-point form has the four lowest nose points in front
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "outline/geometry/layout.h"
#include "outline/geometry/points.h"

namespace outline {

// Of the image, not of the person.
enum Side : int32_t { kRightSide = 0, kLeftSide = 1 };

template <typename T>
struct PerSide {
  T left;
  T right;

  constexpr T& operator[](Side side) { return side == kLeftSide ? left : right; }
  constexpr const T& operator[](Side side) const { return side == kLeftSide ? left : right; }
};

template <size_t N>
using Points = std::array<FoPointF, N>;
template <size_t N>
using Indices = std::array<int32_t, N>;

inline constexpr int32_t kLipsNosePoints = 4;

using EyebrowPoints = Points<kLayoutEyebrow>;
using EyePoints = Points<kLayoutEye>;
using NosePoints = Points<kLayoutNose>;
using LipPoints = Points<kLayoutLips>;
using NoseAndLipPoints = Points<kLipsNosePoints + kLayoutLips>;

using CoreShapeIn = std::span<const FoPointF, kLayoutShape41>;
using OutlineIn = std::span<const FoPointF, kLayoutResult>;
using OutlineOut = std::span<FoPointF, kLayoutResult>;

template <IndexRange... kRanges>
inline constexpr auto kIndicesOf = [] {
  Indices<(kRanges.count + ...)> indices{};
  size_t next = 0;
  for (const IndexRange& range : {kRanges...}) {
    for (int32_t i = range.first; i < range.end(); ++i) indices[next++] = i;
  }
  return indices;
}();

// The places of a part's points in the outline.
inline constexpr PerSide<Indices<kLayoutEyebrow>> kEyebrowResults = {
    kIndicesOf<shape103::kLeftEyebrow>, kIndicesOf<shape103::kRightEyebrow>};
inline constexpr PerSide<Indices<kLayoutEye>> kEyeResults = {
    kIndicesOf<shape103::kLeftEye, shape103::kLeftPupil>,
    kIndicesOf<shape103::kRightEye, shape103::kRightPupil>};
inline constexpr auto kNoseResults = kIndicesOf<shape103::kNose, shape103::kNoseExtra>;
inline constexpr auto kLipResults = kIndicesOf<shape103::kLips>;
inline constexpr Indices<kLipsNosePoints> kLipsNoseResults = {67, 68, 69, 70};

// The nose points that go to kNoseResults.
inline constexpr Indices<14> kNoseOutputs = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17};

// The lip points that the core shape has too, in its order.
inline constexpr Indices<6> kCoreLipPoints = {lips20::kLeft,     lips20::kTop,
                                              lips20::kRight,    lips20::kBottom,
                                              lips20::kInnerTop, lips20::kInnerBottom};

// In a mirror, point i takes the place of point partners[i].
inline constexpr Indices<10> kEyebrowPartners = {5, 4, 3, 2, 1, 0, 9, 8, 7, 6};
inline constexpr Indices<15> kEyePartners = {6, 5, 4, 3, 2, 1, 0, 11, 10, 9, 8, 7, 14, 13, 12};
inline constexpr Indices<18> kNosePartners = {15, 14, 13, 12, 11, 10, 9, 8,  7,
                                              6,  5,  4,  3,  2,  1,  0, 16, 17};
inline constexpr Indices<20> kLipPartners = {6, 5, 4,  3,  2,  1,  0,  11, 10, 9,
                                             8, 7, 16, 15, 14, 13, 12, 19, 18, 17};
inline constexpr Indices<24> kNoseAndLipPartners = [] {
  Indices<24> partners = {3, 2, 1, 0};
  for (size_t i = 0; i < kLipPartners.size(); ++i) {
    partners[kLipsNosePoints + i] = kLipsNosePoints + kLipPartners[i];
  }
  return partners;
}();

template <size_t N>
constexpr Points<N> gather_points(std::span<const FoPointF> shape, const Indices<N>& indices) {
  Points<N> points{};
  for (size_t i = 0; i < N; ++i) points[i] = shape[indices[i]];
  return points;
}

template <size_t N>
constexpr void scatter_points(const Points<N>& points, const Indices<N>& indices,
                              std::span<FoPointF> shape) {
  for (size_t i = 0; i < N; ++i) shape[indices[i]] = points[i];
}

}  // namespace outline

/*
 * Corrects landmark shapes whose parts have passed through each other, and measures how far a
 * shape moved between two frames. For the lip and contour crossings the point count n selects the
 * layout and with it the indices that are compared. Facing lip points are merged at their
 * midpoint, contour sides are shifted in x by a table of votes and moves, and lips beyond the
 * lower contour are either pulled onto a reference mouth or left for the caller to replace. The
 * operations share constant tables but no changing state, so none depends on an earlier call.
 */
#include "outline/geometry/shape_fixes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "outline/geometry/layout.h"
#include "outline/geometry/transform.h"

namespace outline {
namespace {

// y grows downwards, so an upper point with the larger y has crossed the lower one. Both points
// get the same position, which closes the mouth there.
template <typename TooClose>
void merge_if_crossed(FoPointF& upper, FoPointF& lower, TooClose too_close) {
  if (upper.y > lower.y || too_close(upper - lower)) upper = lower = midpoint(upper, lower);
}

template <typename TooClose>
void merge_inner_lips(FoPointF* lips, TooClose too_close) {
  // The offsets run in opposite directions: with aside = 1 the point after kInnerTop meets the one
  // before kInnerBottom.
  for (const int32_t aside : {-1, 0, 1}) {
    merge_if_crossed(lips[lips20::kInnerTop + aside], lips[lips20::kInnerBottom - aside],
                     too_close);
  }
}

// The mean x of two points, or the x of one.
struct MeanX {
  uint8_t a;
  uint8_t b = a;

  float of(const FoPointF* shape) const { return (shape[a].x + shape[b].x) * 0.5F; }
};

// Holds when the contour lies further inward than the feature.
struct Vote {
  MeanX contour;
  MeanX feature;
};

// Puts a contour point `offset` to the right of another point.
struct Move {
  uint8_t point;
  uint8_t anchor;
  float offset;
};

struct ContourSide {
  int32_t layout;
  // Multiplying x by this sign turns "further inward" into "greater" on both sides, so one routine
  // serves them.
  float inward;  // the direction in x
  std::initializer_list<Vote> votes;
  // Applied in order, since an anchor may itself have been moved: on the left of the 51-point
  // shape, point 5 goes 1 to the left of point 45, and point 6 then 1 to the right of point 5.
  std::initializer_list<Move> moves;
  std::initializer_list<Move> moves_if_outside;  // only for a point further out than its anchor
};

// clang-format off
constexpr ContourSide kContourSides[] = {
    {kLayoutShape41, 1,
     {{{0}, {25, 34}}, {{1}, {26, 33}}, {{2}, {28, 31}}, {{3}, {35}}},
     {{0, 25, 0}, {1, 26, 2}, {2, 28, 2}, {3, 35, -1}}},
    {kLayoutShape41, -1,
     {{{8}, {25, 34}}, {{7}, {26, 33}}, {{6}, {28, 31}}, {{5}, {37}}},
     {{8, 34, 0}, {7, 33, -2}, {6, 31, -2}, {5, 37, 1}}},
    {kLayoutShape51, 1,
     {{{0, 1}, {35, 44}}, {{3}, {36, 43}}, {{3, 4}, {38, 41}}, {{4, 5}, {45}}},
     {{0, 35, 0}, {1, 35, 1}, {2, 36, 2}, {3, 36, 3}, {4, 38, 2}, {5, 45, -1}, {6, 5, 1}},
     {{7, 6, 1}, {8, 6, 2}}},
    {kLayoutShape51, -1,
     {{{17, 18}, {35, 44}}, {{15, 16}, {36, 43}}, {{14, 15}, {38, 41}}, {{13, 14}, {47}}},
     {{18, 44, 0}, {17, 44, -1}, {16, 43, -2}, {15, 43, -3}, {14, 41, -1}, {13, 47, 2}, {12, 47, 1}},
     {{11, 12, -1}, {10, 12, -2}}},
    {kLayoutShape33, 1, {{{0}, {19, 26}}, {{1}, {20, 25}}}, {{0, 19, 0}, {1, 20, 2}}},
    {kLayoutShape33, -1, {{{4}, {19, 26}}, {{3}, {20, 25}}}, {{4, 26, 0}, {3, 25, -2}}},
};
// clang-format on

void repair_side(FoPointF* shape, const ContourSide& side) {
  constexpr int kVotesNeeded = 2;
  const auto is_inward_of = [&](float x, float other) {
    return x * side.inward > other * side.inward;
  };
  const auto holds = [&](Vote vote) {
    return is_inward_of(vote.contour.of(shape), vote.feature.of(shape));
  };
  if (std::ranges::count_if(side.votes, holds) < kVotesNeeded) return;
  for (const Move& move : side.moves) shape[move.point].x = shape[move.anchor].x + move.offset;
  // The anchors used here, points 6 and 12, have just been placed by the loop above, so the two
  // loops cannot change places.
  for (const Move& move : side.moves_if_outside) {
    const float anchor = shape[move.anchor].x;
    if (is_inward_of(anchor, shape[move.point].x)) shape[move.point].x = anchor + move.offset;
  }
}

constexpr double kTiny = 0.0001;

// How far each lip point lies outside the lower contour; 0 unless that is more than the margin.
class Overhang {
 public:
  Overhang(const FoPointF* lips, const FoPointF* contour, float margin) {
    constexpr int32_t kSegmentsASide = 6;
    for (int32_t k = 0; k < 2 * kSegmentsASide; ++k) {
      add_segment(lips, contour[k], contour[k + 1], /*left=*/k < kSegmentsASide, margin);
    }
  }

  bool is_outside(int32_t i) const { return outside_[i]; }

  // Whether at least `count` points lie outside, both points of one corner among them.
  bool has_corner_outside(int32_t count) const {
    using namespace lips20;
    return std::ranges::count(outside_, true) >= count &&
           ((outside_[kLeft] && outside_[kInnerLeft]) ||
            (outside_[kRight] && outside_[kInnerRight]));
  }

  int32_t worst_point() const {
    return static_cast<int32_t>(std::ranges::max_element(distance_) - distance_.begin());
  }

 private:
  // The contour runs down on the left and up on the right.
  void add_segment(const FoPointF* lips, FoPointF from, FoPointF to, bool left, float margin) {
    // A vertical segment has no usable slope or intercept; its own x serves as the edge instead.
    const bool vertical = std::abs(from.x - to.x) < kTiny;
    const float slope = (from.y - to.y) / (from.x - to.x);
    // An almost level segment has no single x at a given height, and the division by slope below
    // would give huge or infinite values.
    if (!vertical && std::abs(slope) <= kTiny) return;
    const float intercept = from.y - from.x * slope;
    for (int32_t i = 0; i < kLayoutLips; ++i) {
      const FoPointF p = lips[i];
      // The ends change roles with the side, so that the first bound is the upper end. A segment
      // that runs against the direction of its side matches no point.
      const bool beside = p.y >= (left ? from : to).y && p.y <= (left ? to : from).y;
      if (!beside) continue;
      // From (10, 0) to (20, 50) the slope is 5 and the intercept -50, so at y = 25 the edge is x
      // = 15. With a margin of 2, a point at x = 12 is outside a left edge, at distance 3.
      const float edge = vertical ? from.x : (p.y - intercept) / slope;
      if (left ? p.x + margin < edge : p.x - margin > edge) {
        outside_[i] = true;
        distance_[i] = std::max(distance_[i], std::abs(edge - p.x));
      }
    }
  }

  std::array<bool, kLayoutLips> outside_{};
  std::array<float, kLayoutLips> distance_{};
};

// The core shape's mouth within the ten reference points.
constexpr int32_t reference_index(int32_t core_index) {
  return core_index - shape41::kMouth.first + 4;
}

struct LipsHalf {
  int32_t corner;
  int32_t inner_corner;
  int32_t reference_corner;
  float outward;                   // the direction in x
  std::array<int32_t, 6> between;  // the points between the corner and the middle
};

constexpr LipsHalf kLeftHalf{lips20::kLeft,
                             lips20::kInnerLeft,
                             reference_index(shape41::kMouthLeft),
                             -1,
                             {1, 2, 10, 11, 13, 19}};
constexpr LipsHalf kRightHalf{lips20::kRight,
                              lips20::kInnerRight,
                              reference_index(shape41::kMouthRight),
                              1,
                              {4, 5, 7, 8, 15, 17}};

// The four middle points count as left.
const LipsHalf& half_of(int32_t point) {
  const bool right = point == kRightHalf.corner || point == kRightHalf.inner_corner ||
                     std::ranges::count(kRightHalf.between, point) != 0;
  return right ? kRightHalf : kLeftHalf;
}

void pull_onto_reference(FoPointF* lips, const FoPointF* reference, const LipsHalf& half) {
  const FoPointF top = reference[reference_index(shape41::kMouthTop)];
  const FoPointF corner = reference[half.reference_corner];
  // Taken before kTop is overwritten below; it lines the old lips up with the middle of the
  // reference.
  const float shift = top.x - lips[lips20::kTop].x;
  const auto width = [&](float corner_x, float middle_x) {
    const float value = (corner_x - middle_x) * half.outward;
    // Widths near zero are replaced, which keeps a zero divisor out of the ratio below.
    return std::abs(value) < kTiny ? static_cast<float>(kTiny) : value;
  };
  const float old_width = width(lips[half.corner].x + shift, lips[lips20::kTop].x + shift);
  const float new_width = width(corner.x, top.x);
  // The smaller width goes on top: 20 and 10 give 0.5 whichever of them is the old one, and the
  // ratio stays between -1 and 1.
  const float ratio =
      std::abs(new_width) > std::abs(old_width) ? old_width / new_width : new_width / old_width;

  for (const int32_t i : half.between) lips[i].x = top.x + 2 * ratio * (lips[i].x + shift - top.x);
  lips[half.corner] = lips[half.inner_corner] = corner;
  lips[lips20::kTop] = top;
  lips[lips20::kBottom] = reference[reference_index(shape41::kMouthBottom)];
  lips[lips20::kInnerTop] = reference[reference_index(shape41::kInnerUpperLip)];
  lips[lips20::kInnerBottom] = reference[reference_index(shape41::kInnerLowerLip)];
}

using CoreShape = std::array<FoPointF, kLayoutShape41>;

CoreShape move_whole_pixels(const FoSimilarity& similarity, const FoPointF* shape) {
  CoreShape moved;
  std::transform(shape, shape + moved.size(), moved.begin(), [&](FoPointF p) {
    // Fractions are cut off before the move, so both shapes are compared as whole source pixels.
    return apply_similarity(similarity, {std::trunc(p.x), std::trunc(p.y)});
  });
  return moved;
}

FoPointF right_eye(const CoreShape& shape) { return mean_point(shape.data(), shape41::kRightEye); }

float eye_distance(const CoreShape& shape) {
  return static_cast<float>(length(right_eye(shape) - mean_point(shape.data(), shape41::kLeftEye)));
}

}  // namespace

int32_t fix_lip_crossing(FoPointF* points, int32_t n, float pitch) {
  // Touching means closer than the square root of 2: a gap of (1, 0) is merged, one of (1, 1) is
  // not.
  const auto touching = [](FoPointF d) { return d.x * d.x + d.y * d.y < 2; };
  if (n == kLayoutShape41 || n == kLayoutShape51) {
    FoPointF* core = points + (n == kLayoutShape51 ? shape51::kInnerOffset : 0);
    merge_if_crossed(core[shape41::kInnerUpperLip], core[shape41::kInnerLowerLip], touching);
  } else if (n == kLayoutDense || n == kLayoutResult) {
    merge_inner_lips(points + shape103::kLips.first, touching);
  } else if (n == kLayoutLips) {
    // Only the vertical gap counts, and a negative pitch raises the limit: 2.5 pixels at a pitch
    // of 0 or above, 3.5 at -14.
    const float least_gap = (std::min(pitch, 0.0F) / -7 + 5) / 2;
    merge_inner_lips(points, [least_gap](FoPointF d) { return std::abs(d.y) < least_gap; });
  }
  return 0;
}

int32_t fix_contour_crossing(FoPointF* points, int32_t n) {
  for (const ContourSide& side : kContourSides) {
    if (side.layout == n) repair_side(points, side);
  }
  return 0;
}

int32_t fix_lips_outside_contour(FoPointF* lips, const FoPointF* reference_mouth,
                                 const FoPointF* second_lips, const FoPointF* contour,
                                 int32_t* outside, int32_t* fallback, float margin) {
  const Overhang overhang(lips, contour, margin);
  if (!overhang.has_corner_outside(2)) {
    std::fill_n(outside, static_cast<int32_t>(kLayoutLips), 0);
    return 0;
  }
  for (int32_t i = 0; i < kLayoutLips; ++i) {
    if (overhang.is_outside(i)) outside[i] = 1;
  }
  // The second lips are ruled out only with four points outside, where two were enough for the
  // first.
  if (Overhang(second_lips, contour, margin).has_corner_outside(4)) {
    pull_onto_reference(lips, reference_mouth, half_of(overhang.worst_point()));
  } else {
    *fallback = 1;
  }
  return 0;
}

int32_t measure_shape41_motion(const FoPointF* mean_shape, const FoPointF* previous,
                               const FoPointF* current, int32_t fit_count, float* motion) {
  constexpr FoPointF kCentre{100, 100};
  FoSimilarity to_mean;
  fit_similarity(mean_shape, previous, fit_count, &to_mean);
  // One transform serves both frames, because a separate fit for current would remove part of the
  // motion to be measured.
  CoreShape before = move_whole_pixels(to_mean, previous);
  const CoreShape after = move_whole_pixels(to_mean, current);

  // Eye distances of 50 before and 55 after give a growth of 1.1.
  const float growth = eye_distance(after) / eye_distance(before);
  for (FoPointF& p : before) p = (p - kCentre) * growth + kCentre;
  // Measured after the scaling, so that the right eyes coincide. Subtracting it also cancels
  // kCentre, whose choice therefore does not affect the result beyond rounding.
  const FoPointF drift = right_eye(before) - right_eye(after);
  float sum = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    sum = static_cast<float>(sum + length(before[i] - drift - after[i]));
  }
  *motion = sum / static_cast<float>(before.size());
  return 0;
}

}  // namespace outline

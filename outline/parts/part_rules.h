// Small rules that several part steps share.
#pragma once

#include <algorithm>
#include <span>

#include "outline/geometry/smoothing.h"
#include "outline/parts/part_networks.h"
#include "outline/parts/part_state.h"
#include "outline/parts/part_tables.h"

namespace outline {

struct Bounds {
  FoPointF low;
  FoPointF high;
};

// Grows `bounds` to hold the points.
constexpr Bounds bounds_of(std::span<const FoPointF> points, Bounds bounds) {
  for (const FoPointF& point : points) {
    bounds.low = {std::min(bounds.low.x, point.x), std::min(bounds.low.y, point.y)};
    bounds.high = {std::max(bounds.high.x, point.x), std::max(bounds.high.y, point.y)};
  }
  return bounds;
}

constexpr Bounds bounds_of(std::span<const FoPointF> points) {
  return bounds_of(points, {points.front(), points.front()});
}

// Whether the head is turned away from this side by more than `limit` degrees.
constexpr PartPose part_pose(Side side, float yaw, float limit) {
  return (side == kLeftSide ? yaw < -limit : yaw > limit) ? kBigPose : kNormalPose;
}

constexpr LipsNetwork lips_network(float yaw, float pitch) {
  if (yaw < -25) return kLipsYl;
  if (yaw > 25) return kLipsYr;
  return pitch < -20 ? kLipsPd : kLipsFt;
}

// A part's score from that of its descriptors and that of its classifier; never below 0.
struct ScoreBlend {
  double fit_weight;
  double classifier_weight;

  constexpr float operator()(float fit, float classifier) const {
    const double score = fit_weight * fit + classifier_weight * classifier;
    return score > 0 ? static_cast<float>(score) : 0.0f;
  }
};

inline constexpr ScoreBlend blend_eyebrow_scores = {0.25, 0.75};
inline constexpr ScoreBlend blend_lips_scores = {0.35, 0.65};

// Blends image points with those of the frame before, and keeps the result for the next.
template <size_t N>
void smooth_over_frames(const PartContext& context, Points<N>& previous, Points<N>& points) {
  if (!context.parts_simple) {
    const float scale = static_cast<float>(context.crop_size) / kFrameSide;
    smooth_points_interframe(previous.data(), points.data(), N, points.data(), kSmoothByMotion,
                             scale);
  }
  previous = points;
}

}  // namespace outline

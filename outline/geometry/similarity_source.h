// Where the pixels of a patch lie in the frame, for the warps that fit a similarity.
#pragma once

#include <cmath>
#include <optional>

#include "outline/geometry/transform.h"

namespace outline {

struct PointD {
  double x;
  double y;
};

// The inverse of a similarity, in double precision.
struct SimilaritySource {
  double a;
  double b;
  double tx;
  double ty;
  double norm;  // a * a + b * b

  PointD operator()(double u, double v) const {
    return {(a * (u - tx) + b * (v - ty)) / norm, (a * (v - ty) - b * (u - tx)) / norm};
  }
};

// Writes the fit to `similarity`. Nothing when it is degenerate or not finite.
inline std::optional<SimilaritySource> fit_similarity_source(const FoPointF* image_points,
                                                             const FoPointF* reference_points,
                                                             int32_t n, FoSimilarity* similarity) {
  constexpr double kMinNorm = 1e-6;
  fit_similarity(reference_points, image_points, n, similarity);
  SimilaritySource source{similarity->a, similarity->b, similarity->tx, similarity->ty, 0};
  source.norm = source.a * source.a + source.b * source.b;
  if (!std::isfinite(source.norm + source.tx + source.ty) || source.norm <= kMinNorm) {
    return std::nullopt;
  }
  return source;
}

}  // namespace outline

/*
 * Blends the points of two frames so that small motions are damped and large ones get through. The
 * entry points wrap their arguments in a Blend and, against thresholds taken from scale, hold the
 * previous shape, follow the current one or mix the two. The interframe variant picks its rule by
 * point count and mode, the others by the mean motion of the shape. Nothing is remembered between
 * calls, and some large motions leave points of out unwritten, so its content before the call
 * matters.
 */
#include "outline/geometry/smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "outline/geometry/layout.h"
#include "outline/geometry/maths.h"
#include "outline/geometry/point_lanes.h"

namespace outline {
namespace {

// One shape on its way from two frames to the output.
struct Blend {
  const FoPointF* previous;
  const FoPointF* current;
  FoPointF* out;

  // How far each coordinate moved.
  FoPointF motion(int32_t i) const {
    const FoPointF d = previous[i] - current[i];
    return {std::abs(d.x), std::abs(d.y)};
  }

  template <typename Formula>
  void apply(IndexRange range, Formula formula) const {
    combine_points(previous + range.first, current + range.first, out + range.first, range.count,
                   formula);
  }

  void hold(int32_t n) const { copy_points(out, previous, n); }
  void follow(int32_t n) const { copy_points(out, current, n); }
};

struct Weights {
  double previous;
  double current;

  float operator()(float p, float q) const {
    return static_cast<float>(previous * p + current * q);
  }

  float32x4_t operator()(float32x4_t p, float32x4_t q) const {
    // The lanes are widened to double and narrowed again because the scalar overload computes in
    // double too; in float the two could round differently.
    const auto half = [this](float32x2_t a, float32x2_t b) {
      return vcvt_f32_f64(vcvt_f64_f32(a) * previous + vcvt_f64_f32(b) * current);
    };
    return vcombine_f32(half(vget_low_f32(p), vget_low_f32(q)),
                        half(vget_high_f32(p), vget_high_f32(q)));
  }
};

constexpr Weights kConsensus{0.7, 0.3};
constexpr Weights kFixedPart{0.8, 0.2};
constexpr Weights kFixedFace{0.9, 0.1};

float exponential(float x) { return exp_f32(x); }

float32x4_t exponential(float32x4_t x) {
  return float32x4_t{exp_f32(x[0]), exp_f32(x[1]), exp_f32(x[2]), exp_f32(x[3])};
}

void blend_exponentially(const Blend& blend, IndexRange range, float spread) {
  blend.apply(range, [spread](auto p, auto q) {
    // Without motion the weight is 1 and the result is the midpoint; as the motion grows the
    // weight falls towards 0 and the current point wins. With p = 0, q = 2 and spread = 4 it is
    // about 0.37, which gives 1.46.
    const auto weight = exponential(-((p - q) * (p - q)) / spread);
    return (q + p * weight) / (weight + 1.0F);
  });
}

bool both_below(FoPointF motion, double limit) { return motion.x < limit && motion.y < limit; }

// A motion e below `limit` keeps the share 1 - gain * e / unit of the previous point.
struct Pull {
  float limit;
  double gain;
  double unit;
};

// A point below the gate takes the first pull that fits, else the midpoint. A point above it is an
// outlier: it is dragged back when the rest of the shape is quiet, and else not written.
struct Gate {
  double limit;
  std::initializer_list<Pull> pulls;
  bool shape_is_quiet;
};

void blend_point(const Blend& blend, int32_t i, FoPointF motion, const Gate& gate) {
  const FoPointF p = blend.previous[i];
  const FoPointF q = blend.current[i];
  if (!both_below(motion, gate.limit)) {
    if (gate.shape_is_quiet) blend.out[i] = {kConsensus(p.x, q.x), kConsensus(p.y, q.y)};
    return;
  }
  // The first match wins, so the pulls must be listed with rising limits.
  for (const Pull& pull : gate.pulls) {
    if (!both_below(motion, pull.limit)) continue;
    const auto pulled = [&pull](float from, float to, float moved) {
      // Each coordinate has its own weight: with gain 0.2 and unit 3, a motion of 4.5 leaves 0.7
      // to the previous value.
      const auto weight = static_cast<float>(1 - pull.gain * moved / pull.unit);
      return from * weight + to * (1 - weight);
    };
    blend.out[i] = {pulled(p.x, q.x, motion.x), pulled(p.y, q.y, motion.y)};
    return;
  }
  blend.out[i] = midpoint(p, q);
}

// The motions of a shape's points, taken before any point is written.
template <size_t kPoints>
struct Motions : std::array<FoPointF, kPoints> {
  explicit Motions(const Blend& blend) {
    for (size_t i = 0; i < kPoints; ++i) (*this)[i] = blend.motion(static_cast<int32_t>(i));
  }

  void weigh(IndexRange range, float x, float y) {
    for (FoPointF& m : std::span(*this).subspan(range.first, range.count)) m = {m.x * x, m.y * y};
  }

  float mean_length(size_t count = kPoints) const {
    float sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<float>(sum + length((*this)[i]));
    return sum / static_cast<float>(count);
  }

  bool are_quiet(double limit, int32_t at_least) const {
    return std::ranges::count_if(*this, [=](FoPointF m) { return both_below(m, limit); }) >=
           at_least;
  }

  void blend_points(const Blend& blend, const Gate& gate, int32_t first = 0) const {
    for (int32_t i = first; i < std::ssize(*this); ++i) blend_point(blend, i, (*this)[i], gate);
  }
};

constexpr int32_t kQuietPartPoints = 6;
constexpr int32_t kQuietFacePoints = 18;

// In the rules below, s is the scale and t a third of it. Eyebrows and lids count vertical motion
// double.

void smooth_eyebrow(const Blend& blend, float s, float t) {
  const Motions<kLayoutEyebrow> motions(blend);
  // The doubled motions decide about the shape as a whole; the plain ones are kept for blending
  // the single points.
  Motions<kLayoutEyebrow> weighted = motions;
  weighted.weigh({0, kLayoutEyebrow}, 1, 2);
  const float mean = weighted.mean_length();
  if (mean <= 1.5 * t) return blend.hold(kLayoutEyebrow);
  if (mean >= 1.5 * s) return blend.follow(kLayoutEyebrow);
  motions.blend_points(
      blend, {1.5 * s, {{s, 0.2, 1.5 * t}}, weighted.are_quiet(1.5 * s, kQuietPartPoints)});
}

void smooth_eye(const Blend& blend, float s, float t) {
  constexpr int32_t kLids = shape103::kLeftEye.count;
  Motions<kLayoutEye> motions(blend);
  motions.weigh({0, kLids}, 1, 2);
  // The lids alone decide the mean. The points after them are still judged one by one when the
  // lids are held or followed together.
  const float mean = motions.mean_length(kLids);
  const bool quiet = motions.are_quiet(s, kQuietPartPoints);
  if (mean > t && mean < s) {
    return motions.blend_points(blend, {s, {{t, 0.05, t}, {2 * t, 0.1, t}}, quiet});
  }
  mean < s ? blend.hold(kLids) : blend.follow(kLids);
  motions.blend_points(blend, {s, {{2 * t, 0.2, t}}, quiet}, /*first=*/kLids);
}

void smooth_shape16(const Blend& blend, float s, float t) {
  Motions<kLayoutShape16> motions(blend);
  motions.weigh({0, 8}, 1, 2);
  motions.blend_points(blend, {s, {{2 * t, 0.2, t}}, motions.are_quiet(s, kQuietPartPoints)});
}

void smooth_face(const Blend& blend, float s, float t) {
  Motions<kLayoutShape41> motions(blend);
  // Taken from the plain motions, before the weights below change them. The factor 2 means that
  // the face is held up to a mean length of t / 2 and followed from s / 2.
  const float mean = 2 * motions.mean_length();
  if (mean <= t) return blend.hold(kLayoutShape41);
  if (mean >= s) return blend.follow(kLayoutShape41);
  // Halved motions let the eyebrows pass the gate more easily and keep more of the previous point,
  // unlike in smooth_eyebrow.
  motions.weigh(shape41::kLeftEyebrow, 0.5F, 0.5F);
  motions.weigh(shape41::kRightEyebrow, 0.5F, 0.5F);
  motions.weigh(shape41::kLeftEye, 1, 2);
  motions.weigh(shape41::kRightEye, 1, 2);
  motions.blend_points(blend, {s, {{2 * t, 0.2, t}}, motions.are_quiet(s, kQuietFacePoints)});
}

// Each coordinate by itself; the current one's weight grows to 1 at a motion of 5 t.
void smooth_by_ramp(const Blend& blend, int32_t n, float t) {
  const auto ramp = [t](float p, float q) {
    const float moved = std::abs(p - q);
    const auto weight = static_cast<float>(0.2 * moved / t);
    // At 5 t the weight reaches 1, so the result meets q without a jump. With t = 0 the test fails
    // and q is returned, which leaves the unusable weight out of it.
    return moved < 5 * t ? q * weight + p * (1 - weight) : q;
  };
  for (int32_t i = 0; i < n; ++i) {
    const FoPointF p = blend.previous[i];
    const FoPointF q = blend.current[i];
    blend.out[i] = {ramp(p.x, q.x), ramp(p.y, q.y)};
  }
}

// What all points of a shape did together.
struct MeanMotion {
  MeanMotion(const Blend& blend, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      // size adds absolute motions and shift signed ones: two points moving by 3 and -3 in x give
      // a size of 1.5 and no shift.
      size += blend.motion(i).x + blend.motion(i).y;
      shift = shift + (blend.current[i] - blend.previous[i]);
    }
    size /= 2 * static_cast<float>(n);
    shift = shift / static_cast<float>(n);
  }

  // A shape that moved rigidly comes out where it is now.
  void damp(const Blend& blend, int32_t n) const {
    for (int32_t i = 0; i < n; ++i) {
      // Averages the previous place, the current one and the current one moved on by shift: 10 and
      // 16 with a shift of 3 give (10 + 16 + 19) / 3 = 15.
      blend.out[i] = (blend.previous[i] + (blend.current[i] + (blend.current[i] + shift))) / 3;
    }
  }

  float size = 0;  // of one coordinate
  FoPointF shift{0, 0};
};

bool has_fixed_blend(int32_t n) {
  return n == kLayoutEyebrow || n == kLayoutEye || n == kLayoutNose || n == kLayoutLips ||
         n == kLayoutShape41;
}

}  // namespace

int32_t smooth_points_interframe(const FoPointF* previous, const FoPointF* current, int32_t n,
                                 FoPointF* out, int32_t mode, float scale) {
  if (n < 1) return 0;
  const Blend blend{previous, current, out};
  // Layouts without a fixed blend go on to the motion rules whatever the mode.
  if (mode != kSmoothByMotion && has_fixed_blend(n)) {
    blend.apply({0, n}, n == kLayoutShape41 ? kFixedFace : kFixedPart);
    return 0;
  }
  const float third = scale / 3;
  switch (n) {
    case kLayoutEyebrow: smooth_eyebrow(blend, scale, third); break;
    case kLayoutEye: smooth_eye(blend, scale, third); break;
    case kLayoutShape16: smooth_shape16(blend, scale, third); break;
    case kLayoutNose:
    case kLayoutLips: smooth_by_ramp(blend, n, third); break;
    case kLayoutShape41: smooth_face(blend, scale, third); break;
    case kLayoutDense:
      // The contour's spread is a hundred times that of the other points; as motion enters
      // squared, the contour is smoothed over ten times the distance.
      blend_exponentially(blend, shape103::kContour, 25 * scale);
      blend_exponentially(blend, {kLayoutContour19, kLayoutDense - kLayoutContour19}, scale / 4);
      break;
    default: blend_exponentially(blend, {0, n}, scale);
  }
  return 0;
}

int32_t smooth_points_mean_motion(const FoPointF* previous, const FoPointF* current, int32_t n,
                                  int32_t spare_shape41, FoPointF* out, float scale) {
  const Blend blend{previous, current, out};
  const MeanMotion motion(blend, n);
  // A 41-point shape that moved more than this while spare_shape41 is above 0 meets neither
  // branch, and out is left as it was.
  if (motion.size <= scale / 4) {
    blend.hold(n);
  } else if (n != kLayoutShape41 || spare_shape41 <= 0) {
    motion.damp(blend, n);
  }
  return 0;
}

int32_t smooth_points_mean_motion_guarded(const FoPointF* previous, const FoPointF* current,
                                          int32_t n, FoPointF* out, float scale) {
  if (n < 1) return 0;
  // A previous shape of nothing but zeros counts as no history. The current shape then serves as
  // both frames, the motion is 0 and, for a positive scale, the current points come out.
  const bool no_history = std::count(previous, previous + n, FoPointF{0, 0}) == n;
  const Blend blend{no_history ? current : previous, current, out};
  const MeanMotion motion(blend, n);
  // Above scale neither branch runs, and out keeps its content.
  if (motion.size < scale / 3) {
    blend.hold(n);
  } else if (motion.size <= scale) {
    motion.damp(blend, n);
  }
  return 0;
}

}  // namespace outline

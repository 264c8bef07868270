/*
 * Compares the gray warps with scalar models of their fixed-point arithmetic, and with a linear
 * ramp whose warped values are known in closed form. For the exact comparisons, a position
 * function gives the Q14 source point of each target pixel, and reference_warp() hands it to the
 * pixel rule for that column. The remaining tests cover refusals and extreme transforms. The
 * models round and truncate in particular places, and moving any of those steps changes the
 * expected bytes.
 */
#include "outline/geometry/gray_warp.h"

#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

// The plain rules that define the vector kernels' bytes.

enum class Rule { kSimilarity, kRotation, kAffine };

// Models a 16-bit multiply that doubles and keeps the high half. With a Q14 fraction b the result
// is half of a times that fraction: 128 and 8192 (one half) give 32. The shift rounds towards
// minus infinity, so truncated(-1, 1) is -1 where rounded(-1, 1) is 0.
int truncated(int a, int b) { return (2 * a * b) >> 16; }
int rounded(int a, int b) { return (2 * a * b + 32768) >> 16; }

// Blends down the two columns at 64 times gray level, then across at 32 times, and rounds on the
// final shift. For 100 and 200 side by side at half a pixel: 3200 + 1600 + 16 = 4816, and 4816 >>
// 5 is 150. The source must be at least 2 by 2, or the clamp bounds cross.
int affine_pixel(const PlaneView& src, int xq, int yq) {
  const uint8_t* p =
      src.row(std::clamp(yq >> 14, 0, src.height - 2)) + std::clamp(xq >> 14, 0, src.width - 2);
  // The index is clamped but the fraction is not. A position just above row 0 therefore has a
  // fraction near 1 and takes almost all of its value from row 1.
  const int left = 64 * p[0] + truncated(128 * (p[src.stride] - p[0]), yq & 0x3FFF);
  const int right = 64 * p[1] + truncated(128 * (p[src.stride + 1] - p[1]), yq & 0x3FFF);
  return std::clamp((left / 2 + truncated(right - left, xq & 0x3FFF) + 16) >> 5, 0, 255);
}

int group_pixel(Rule rule, const PlaneView& src, int xq, int yq) {
  // Mirrors once at each end, then clamps so that the right or lower neighbour still exists. For n
  // = 10, -3 becomes 2, and both 9 and 10 become 8.
  const auto reflect = [](int i, int n) {
    return std::clamp(i < 0 ? -i - 1 : i > n - 1 ? 2 * (n - 1) - i : i, 0, n - 2);
  };
  const uint8_t* p = src.row(reflect(yq >> 14, src.height)) + reflect(xq >> 14, src.width);
  // Taking the absolute value mirrors the fraction along with the index: -0.25 reads pixel 0 with
  // a fraction of 0.25.
  const int fx = std::abs(xq) & 0x3FFF;
  const int fy = std::abs(yq) & 0x3FFF;
  const auto times = rule == Rule::kSimilarity ? rounded : truncated;
  const auto across = [&](const uint8_t* q) {
    return times(128 * q[0], 16384 - fx) + times(128 * q[1], fx);
  };
  return (rounded(across(p), 16384 - fy) + rounded(across(p + src.stride), fy)) >> 5;
}

// Used for the columns left over after the groups of eight. It keeps the full product of the
// weights and truncates once at the end.
int tail_pixel(Rule rule, const PlaneView& src, int xq, int yq) {
  // The similarity rule folds the left index and adds one for its neighbour; the other rule folds
  // both neighbours separately, so the two differ at the edges.
  const auto index = [rule](int q, int next, int n) {
    return rule == Rule::kSimilarity ? bounce(q >> 14, n - 1) + next : bounce((q >> 14) + next, n);
  };
  // The four weights add up to 1 << 28, and times 255 that no longer fits in 32 bits.
  int64_t sum = 0;
  for (const int j : {0, 1}) {
    for (const int i : {0, 1}) {
      const int64_t wx = i == 1 ? xq & 0x3FFF : 16384 - (xq & 0x3FFF);
      const int64_t wy = j == 1 ? yq & 0x3FFF : 16384 - (yq & 0x3FFF);
      sum += wx * wy * src.row(index(yq, j, src.height))[index(xq, i, src.width)];
    }
  }
  return static_cast<int>(sum >> 28);
}

// `position(u, v)` is in Q14.
template <typename Position>
Bytes reference_warp(Rule rule, const FoGrayPlane& dst, const PlaneView& src, Position position) {
  return TestPlane::of(dst.width, dst.height,
                       [&](int u, int v) {
                         const FoPixelPoint q = position(u, v);
                         if (rule == Rule::kAffine) return affine_pixel(src, q.x, q.y);
                         // At width 13, columns 0 to 7 follow the group rule and 8 to 12 the tail
                         // rule. The affine rule has no such split.
                         return (u < dst.width / 8 * 8 ? group_pixel : tail_pixel)(rule, src, q.x,
                                                                                   q.y);
                       })
      .bytes();
}

int32_t warp(decltype(warp_gray_by_similarity) function, TestPlane& dst, const TestFrame& frame,
             const PointPairs& pairs, FoSimilarity* fit) {
  return function(&dst, frame.get(), pairs.image.data(), pairs.reference.data(), 3, fit);
}

// Only a tail, only a group, one group with a tail, and five groups.
constexpr int32_t kWidths[] = {7, 8, 13, 40};

TEST(GrayWarp, SimilarityFollowsItsRulesInsideAndAcrossEveryEdge) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_NV21, 38, 30);
  for (const FoSimilarity& wanted :
       {similarity_of(2.3F, 10, -15, -25), similarity_of(0.6F, -37, 3, 12),
        similarity_of(0.21F, 160, 22, 11)}) {
    for (const int32_t width : kWidths) {
      TestPlane dst(width, 24);
      FoSimilarity s;
      ASSERT_EQ(warp(warp_gray_by_similarity, dst, frame, PointPairs(wanted), &s), 0);
      // Uses the fit that the warp returned, not the wanted one, so that its rounding is in the
      // reference too. Dividing by a * a + b * b inverts the similarity.
      const double a = s.a, b = s.b, unit = 16384 / (a * a + b * b);
      const auto position = [&](int u, int v) {
        // The start of a row is truncated but the step per column is rounded, and the step is then
        // multiplied by u. Rounding the whole position at once would give other bytes.
        return FoPixelPoint{static_cast<int>((b * (v - s.ty) - a * s.tx) * unit) +
                                u * static_cast<int>(std::lround(a * unit)),
                            static_cast<int>((a * (v - s.ty) + b * s.tx) * unit) -
                                u * static_cast<int>(std::lround(b * unit))};
      };
      EXPECT_EQ(dst.bytes(),
                reference_warp(Rule::kSimilarity, dst, view_of(*frame.get()), position))
          << width;
    }
  }
}

TEST(GrayWarp, AffineAndRotationFollowTheirRules) {
  for (const float angle : {0.0F, 0.3F, -2.0F}) {
    for (const int32_t width : kWidths) {
      const TestPlane src = TestPlane::noise(width, 19);
      TestPlane dst(width, 19);
      FoAffine matrix;
      get_rotation_matrix(width, 19, &matrix, angle);
      // The warp must take its second row from m[0] and m[1]; reading either of these entries
      // would bring in a NaN.
      matrix.m[3] = matrix.m[4] = kNan;
      const auto q14 = [](float value) { return static_cast<int>(value * 16384); };
      ASSERT_EQ(warp_affine_gray(&dst, &src, &matrix), 0);
      EXPECT_EQ(dst.bytes(), reference_warp(Rule::kAffine, dst, view_of(src),
                                            [&](int u, int v) {
                                              const float* m = matrix.m;
                                              return FoPixelPoint{
                                                  q14(m[2]) + u * q14(m[0]) + v * q14(m[1]),
                                                  q14(m[5]) - u * q14(m[1]) + v * q14(m[0])};
                                            }))
          << width << " at " << angle;

      const float c = std::cos(angle), s = std::sin(angle);
      // Passing 0 for `positive` reverses the sign of the angle, so -angle here matches the
      // reference, which turns by angle.
      ASSERT_EQ(rotate_gray_image(&dst, &src, 2, -1, /*positive=*/0, -angle), 0);
      EXPECT_EQ(
          dst.bytes(),
          reference_warp(
              Rule::kRotation, dst, view_of(src),
              [&](int u, int v) {
                float x = -(c * 2 - s) + static_cast<float>(((1.0 - c) * width - s * 19.0) / 2);
                float y = (s * 2 + c) + static_cast<float>((1.0 * s * width + (1.0 - c) * 19) / 2);
                // The row start is summed step by step in single precision. Writing v * s instead
                // would round differently and could change the last bit.
                for (int row = 0; row < v; ++row) x += s, y += c;
                return FoPixelPoint{q14(x) + u * static_cast<int>(std::lround(c * 16384)),
                                    q14(y) - u * static_cast<int>(std::lround(s * 16384))};
              }))
          << width << " at " << angle;
    }
  }
}

// Bilinear sampling reproduces a ramp, so every warp has a closed form on it.
float ramp(FoPointF p) { return 10 + 2 * p.x + 3 * p.y; }
// The largest value used is 10 + 2 * 47 + 3 * 47 = 245, in the 48 by 48 frame, so the byte does
// not wrap.
uint8_t ramp_byte(int x, int y) { return 10 + 2 * x + 3 * y; }

// `source` maps a target pixel to the point it shows. The tolerance leaves room for one lost gray
// level and a little float error.
template <typename Source>
void expect_ramp(const TestPlane& dst, Source source, float tolerance = 1.05F) {
  for (int32_t v = 0; v < dst.height; ++v) {
    for (int32_t u = 0; u < dst.width; ++u) {
      const FoPointF p = source(FoPointF{static_cast<float>(u), static_cast<float>(v)});
      ASSERT_NEAR(dst.at(u, v), ramp(p), tolerance) << u << ", " << v;
    }
  }
}

TEST(GrayWarp, SimilarityShowsTheFrameInEveryFormatItTakes) {
  const PointPairs pairs(similarity_of(1.3F, 25, -3, -25));
  for (const uint32_t format : {1, 8, 9, 17, 18, 20}) {
    const TestFrame frame(format, 48, 48);
    for (int32_t i = 0; i < 48 * 48; ++i) {
      std::fill_n(&frame.at(i % 48, i / 48), format == QEL_FORMAT_BGR ? 3 : 1,
                  ramp_byte(i % 48, i / 48));
    }
    for (const auto function : {warp_gray_by_similarity, warp_gray_by_similarity_scalar}) {
      TestPlane dst(21, 16);
      FoSimilarity fit{};
      // The vector form refuses YV12 with 3 and the scalar form accepts it. The fit is written in
      // both cases, which is why it is checked before `refused` is looked at.
      const bool refused = format == QEL_FORMAT_YV12 && function == warp_gray_by_similarity;
      ASSERT_EQ(warp(function, dst, frame, pairs, &fit), refused ? 3 : 0);
      EXPECT_NEAR(fit.ty, -25, 1e-3);
      if (!refused) expect_ramp(dst, [&](FoPointF p) { return apply_inverse_similarity(fit, p); });
    }
  }
}

TEST(GrayWarp, ColourFramesAreWeighedAndExtrapolationIsClamped) {
  // The columns weigh 0, 255, 76 and 0 in gray, and target u shows x = u - 1.5. So u = 3 gives
  // (255 + 76) / 2 = 165. At u = 1, carrying the slope on to x = -0.5 would give -127.5, which is
  // held at 0.
  const TestFrame frame = TestFrame::painted(QEL_FORMAT_BGR, 4, 4, [](int x, int) {
    return x == 1 ? Bgr{255, 255, 255} : x == 2 ? Bgr{0, 0, 255} : Bgr{};
  });
  TestPlane dst(5, 1);
  FoSimilarity fit;
  ASSERT_EQ(warp(warp_gray_by_similarity, dst, frame, PointPairs({1, 0, 1.5F, 0}), &fit), 0);
  EXPECT_EQ(dst.bytes(), (Bytes{255, 0, 127, 165, 38}));
}

TEST(GrayWarp, PerPixelFormsShowTheSameRamp) {
  const TestPlane src = TestPlane::of(40, 40, ramp_byte);
  const FoSimilarity s = similarity_of(0.9F, 20, 12, 4);
  // These forms take the matrix from target to source, so the ramp is checked with the forward
  // similarity and not its inverse.
  const FoAffine matrix{{s.a, -s.b, s.tx, s.b, s.a, s.ty}};
  // With 3 pixels of padding on each side, 34 becomes the 40 of the source.
  const TestPlane bounds(34, 34);
  TestPlane dst(18, 18);
  ASSERT_EQ(warp_affine_gray_q16(&dst, &src, &matrix), 0);
  expect_ramp(dst, [&](FoPointF p) { return apply_similarity(s, p); });
  ASSERT_EQ(warp_affine_gray_padded(&dst, &bounds, &src, 3, &matrix), 0);
  expect_ramp(dst, [&](FoPointF p) { return apply_similarity(s, p) + FoPointF{3, 3}; });
  // The turn is about the target's centre, (9, 9). The offset moves the first pixel to (9, 10),
  // one row below it, hence the (0, 1) added to p.
  ASSERT_EQ(rotate_gray_image(&dst, &src, -9, -10, 1, 0.2F), 0);
  expect_ramp(dst, [](FoPointF p) {
    return apply_similarity({std::cos(0.2F), -std::sin(0.2F), 9, 9}, p + FoPointF{0, 1});
  });

  // Column 9 lands on x = 39, the last column, and already gives 0, since it has no right
  // neighbour. Row 0 lands on y = -1 and gives 0 as well.
  const FoAffine shifted{{1, 0, 30, 0, 1, -1}};
  ASSERT_EQ(warp_affine_gray_q16(&dst, &src, &shifted), 0);
  EXPECT_EQ((Bytes{dst.at(8, 0), dst.at(8, 1), dst.at(9, 1)}), (Bytes{0, ramp_byte(38, 0), 0}));
}

TEST(GrayWarp, RefusesWhatItCannotWarp) {
  TestPlane dst(8, 8);
  const TestPlane src(8, 8, 0);
  const TestPlane thin(1, 8);
  const FoAffine matrix{};
  FoSimilarity fit;
  PointPairs pairs({1, 0, 0, 0});
  EXPECT_EQ(warp(warp_gray_by_similarity, dst, TestFrame(QEL_FORMAT_GRAY, 1, 8), pairs, &fit), 3);
  // Three equal points have no extent from which to fit a scale.
  pairs.image.assign(3, {5, 5});
  EXPECT_EQ(warp(warp_gray_by_similarity, dst, TestFrame(QEL_FORMAT_GRAY, 8, 8), pairs, &fit), 3);
  EXPECT_EQ(warp_affine_gray(&dst, &src, nullptr), -1);
  EXPECT_EQ(warp_affine_gray(&dst, &thin, &matrix), 3);
  EXPECT_EQ(warp_affine_gray_q16(&dst, nullptr, &matrix), -1);
  EXPECT_EQ(warp_affine_gray_padded(&dst, &src, nullptr, 0, &matrix), 2);
  EXPECT_EQ(warp_affine_gray_padded(&dst, &src, &src, 1, &matrix), 2);
  EXPECT_EQ(dst.bytes(), TestPlane(8, 8).bytes());
}

TEST(GrayWarp, WildTransformsReadOnlyTheSource) {
  const TestPlane src(9, 3, 77);
  const TestFrame frame = TestFrame::painted(QEL_FORMAT_GRAY, 2, 2, [](int, int) {
    return Bgr{77, 77, 77};
  });
  // A flat 77 may come out as 76, because the rules drop fractions: 2464 >> 5 is 77 but 2463 >> 5
  // is 76. The target starts at 77 too, so a call that refuses and writes nothing also passes.
  const auto is_source = testing::Each(testing::AnyOf(76, 77));
  for (const float a : kWildFloats) {
    for (const float b : kWildFloats) {
      TestPlane dst(9, 3, 77);
      FoSimilarity fit;
      warp(warp_gray_by_similarity, dst, frame, PointPairs({1 / a, 0.002F, b, -b}), &fit);
      EXPECT_THAT(dst.bytes(), is_source);
      const FoAffine matrix{{a, b, b, 0, 0, a}};
      warp_affine_gray(&dst, &src, &matrix);
      EXPECT_THAT(dst.bytes(), is_source);
      rotate_gray_image(&dst, &src, kMinInt, kMaxInt, 1, a);
      EXPECT_THAT(dst.bytes(), is_source);
      rotate_gray_image_scalar(&dst, &src, kMinInt, kMaxInt, 1, a);
      EXPECT_THAT(dst.bytes(), is_source);
      // The results of these last two calls are not compared; the Q16 form writes 0 outside the
      // source.
      warp_affine_gray_q16(&dst, &src, &matrix);
      warp(warp_gray_by_similarity_scalar, dst, frame, PointPairs({1 / a, 0.002F, b, -b}), &fit);
    }
  }
}

}  // namespace
}  // namespace outline

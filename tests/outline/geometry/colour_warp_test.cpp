/*
 * Checks the colour warps that cut a BGR face or patch out of a frame, in a vector form and a
 * per-pixel form, and the functions that map face points back to the frame. Exact tests rebuild
 * the vector output with a plain model and compare bytes. Looser tests paint each pixel's position
 * into its colour and read back where an output pixel was sampled, which ties the point maps to
 * the warps. The rest cover fills beyond the frame, status codes and extreme transforms.
 */
#include "outline/geometry/colour_warp.h"

#include "outline/geometry/normface_map.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

constexpr float kIdentity[6] = {1, 0, 0, 0, 1, 0};
// The vector form sits at index 0 and the per-pixel form at index 1, here and in kPatchForms; the
// status pairs in FailsWithoutWriting rely on that order.
constexpr auto kNormfaceForms = std::array{get_normface_bili, get_normface_bili_scalar};
constexpr auto kPatchForms = std::array{warp_bgr_by_similarity, warp_bgr_by_similarity_scalar};

// The warp fits the similarity itself from three point pairs. It runs from frame to patch, so
// sampling goes through the inverse: {1, 0, -90, 0} makes patch column c show frame column 90 + c.
int32_t cut_patch(decltype(warp_bgr_by_similarity) form, TestFrame& out, const TestFrame& frame,
                  const FoSimilarity& similarity) {
  const PointPairs pairs(similarity);
  FoSimilarity fit;
  return form(out.get(), frame.get(), pairs.image.data(), pairs.reference.data(), 3, &fit);
}

// The plain rule of the vector pass, for one pixel of an NV21 frame.
class FusedPixel {
 public:
  FusedPixel(const TestFrame& frame, FoPointF p, bool in_group, bool black) : frame_(frame) {
    // Groups cut toward zero, leftover columns round down. For -0.5 the first gives 0 with
    // fraction -0.5 and still counts as inside; the second gives -1 with fraction 0.5 and does
    // not.
    const auto whole = [in_group](float v) { return in_group ? std::trunc(v) : std::floor(v); };
    f_ = p - FoPointF{whole(p.x), whole(p.y)};
    if (black) f_ = {std::abs(f_.x), std::abs(f_.y)};
    // The limit is the size minus 2 because blend also reads the next column and row.
    x_ = std::clamp<int>(whole(p.x), 0, frame.width() - 2);
    y_ = std::clamp<int>(whole(p.y), 0, frame.height() - 2);
    inside = x_ == whole(p.x) && y_ == whole(p.y);
  }

  int luma() const {
    return blend([&](int i, int j) { return frame_.at(x_ + i, y_ + j); }, f_.x);
  }

  // The horizontal fraction is halved along with the position, but blend still applies the full
  // vertical fraction. The parity of x_ is lost: 6.5 and 7.5 both give sample 3 with weight 0.25.
  int chroma(uint8_t& (TestFrame::*component)(int32_t, int32_t) const) const {
    return blend(
        [&](int i, int j) {
          // In a frame 21 wide, x_ = 19 asks for sample 9 + 1 = 10, past the last one, so sample 9
          // is used twice.
          return (frame_.*component)(std::min(x_ / 2 + i, frame_.width() / 2 - 1),
                                     std::min(y_ / 2 + j, frame_.height() / 2 - 1));
        },
        f_.x / 2);
  }

  bool inside;

 private:
  template <typename Sample>
  int blend(Sample at, float fx) const {
    return static_cast<int>((1 - f_.y) * ((1 - fx) * at(0, 0) + fx * at(1, 0)) +
                            f_.y * ((1 - fx) * at(0, 1) + fx * at(1, 1)));
  }

  const TestFrame& frame_;
  FoPointF f_;
  int x_;
  int y_;
};

Bytes reference_fused(const TestFrame& out, const TestFrame& frame, const FoSimilarity& to_frame,
                      bool black) {
  return TestFrame::painted(
             QEL_FORMAT_BGR, out.width(), out.height(),
             [&](int c, int r) {
               // Of 22 columns, 0 to 15 form whole groups of eight and 16 to 21 are left over.
               const bool in_group = c < out.width() / 8 * 8;
               const auto at = [&](float x, float y) {
                 return FusedPixel(frame, apply_similarity(to_frame, {x, y}), in_group, black);
               };
               const FusedPixel pixel = at(c, r);
               // A 2 x 2 output block shares the chroma of its right column and upper row: (4, 6)
               // to (5, 7) all use (5, 6).
               const FusedPixel lead = at(c | 1, r & ~1);
               // A face has no such fill in its groups: pixels outside go on and are sampled at
               // the clamped position.
               if (in_group && black && !pixel.inside) return Bgr{};
               const int luma = in_group || pixel.inside ? pixel.luma() : 0;
               // A leftover pixel gets neutral chroma unless both right-hand pixels of its block
               // are inside.
               if (!in_group && !(lead.inside && at(c | 1, r | 1).inside))
                 return bgr_q13(luma, 128, 128);
               return bgr_q13(luma, lead.chroma(&TestFrame::u), lead.chroma(&TestFrame::v));
             })
      .packed();
}

// Every position here is a short binary fraction, so no order of additions rounds it.
TEST(ColourWarp, VectorPassFollowsItsRulesAcrossEveryEdge) {
  for (const uint32_t format : {QEL_FORMAT_NV12, QEL_FORMAT_NV21}) {
    for (const int32_t side : {20, 21}) {
      const TestFrame frame = TestFrame::noise(format, side, side - 2);
      // Width 6 has leftover columns alone, 8 and 32 have groups alone, and 22 has both.
      for (const int32_t width : {6, 8, 22, 32}) {
        TestFrame out(QEL_FORMAT_BGR, width, 32);
        ASSERT_EQ(cut_patch(warp_bgr_by_similarity, out, frame, {1, 1, 9.25F, -4.5F}), 0);
        // This is the inverse of the similarity above: 1 / (1 + 1) scales the turn to 0.5 and
        // -0.5, and the x shift becomes -(0.5 * 9.25 - 0.5 * 4.5) = -2.375.
        EXPECT_EQ(out.packed(), reference_fused(out, frame, {0.5F, -0.5F, -2.375F, 6.875F}, true))
            << format << ", " << side << ", " << width;
      }
      TestFrame face(QEL_FORMAT_BGR, 32, 32);
      const int32_t window[] = {-3, -4, 28, 28};
      ASSERT_EQ(get_normface_bili(frame.get(), kIdentity, window, kUpright, face.get()), 0);
      // 28 window pixels spread over 32 output pixels give a step of 0.875 from the window's
      // corner.
      EXPECT_EQ(face.packed(), reference_fused(face, frame, {0.875F, 0, -3, -4}, false));
    }
  }
}

// Blue tells x and red tells y, so an output pixel shows where it was sampled.
TestFrame coordinate_frame(uint32_t format) {
  return TestFrame::painted(format, 100, 90, [](int x, int y) {
    return Bgr{static_cast<uint8_t>(20 + 2 * x), 100, static_cast<uint8_t>(20 + 2 * y)};
  });
}

template <typename Source>
void expect_sampled_at(const TestFrame& out, uint32_t format, Source source) {
  // Measured in frame pixels, each worth two colour levels, so 0.75 allows a difference of 1.5
  // levels.
  const double tolerance =
      format == QEL_FORMAT_BGR ? 0.75 : 4.5;  // chroma is shared by 2 x 2 blocks
  for (int32_t r = 0; r < out.height(); ++r) {
    for (int32_t c = 0; c < out.width(); ++c) {
      const FoPointF shown = FoPointF{out.at(c, r, 0) - 20.0F, out.at(c, r, 2) - 20.0F} / 2;
      ASSERT_THAT(shown, IsNear(source(FoPointF{1.0F * c, 1.0F * r}), tolerance))
          << "format " << format << " at " << c << ", " << r;
    }
  }
}

TEST(ColourWarp, LandmarksMapBackToWhereTheFaceWasSampled) {
  const float theta[] = {0.7F, 0.15F, 0.1F, -0.1F, 0.8F, -0.05F};
  const int32_t window[] = {20, 12, 64, 60};
  for (const uint32_t format : kColourFormats) {
    const TestFrame frame = coordinate_frame(format);
    for (const FoOrientation code : {kUpright, kTurnClockwise, kTurnCounterClockwise, kTurnHalf}) {
      for (const auto form : kNormfaceForms) {
        TestFrame face(QEL_FORMAT_BGR, 52, 44);
        ASSERT_EQ(form(frame.get(), theta, window, code, face.get()), 0);
        expect_sampled_at(face, format, [&](FoPointF p) {
          // The map works in place and gets the same theta, window and turn as the warp. Changing
          // the geometry of one without the other fails here.
          map_points_to_image(100, 90, theta, window, code, 52, 44, &p, &p, 1);
          return p;
        });
      }
    }
  }
}

TEST(ColourWarp, PatchesShowTheFrameThroughTheirSimilarity) {
  const FoSimilarity s = similarity_of(1.2F, -30, -50, 5);
  for (const uint32_t format : kColourFormats) {
    for (const auto form : kPatchForms) {
      TestFrame patch(QEL_FORMAT_BGR, 36, 30);
      ASSERT_EQ(cut_patch(form, patch, coordinate_frame(format), s), 0);
      expect_sampled_at(patch, format, [&](FoPointF p) { return apply_inverse_similarity(s, p); });
    }
  }
}

TEST(ColourWarp, PerPixelPathsFillWhatLiesBeyondTheFrame) {
  // Output column c looks at frame column 90 + c, so column 9 shows the last frame column and
  // column 10 lies beyond it.
  const int32_t window[] = {90, 0, 16, 16};
  for (const uint32_t format : kColourFormats) {
    const TestFrame frame = coordinate_frame(format);
    const bool packed = format == QEL_FORMAT_BGR;
    TestFrame out(QEL_FORMAT_BGR, 16, 16);
    ASSERT_EQ(get_normface_bili_scalar(frame.get(), kIdentity, window, kUpright, out.get()), 0);
    EXPECT_NE(out.bgr(packed ? 9 : 8, 3), Bgr{});
    EXPECT_EQ(out.bgr(10, 3), Bgr{});
    ASSERT_EQ(cut_patch(warp_bgr_by_similarity_scalar, out, frame, {1, 0, -90, 0}), 0);
    // The per-pixel patch fills with 128 from a BGR frame and with black from the others; the
    // vector form below fills with black for all.
    EXPECT_THAT(out.bgr(10, 3), testing::Each(packed ? 128 : 0));
    ASSERT_EQ(cut_patch(warp_bgr_by_similarity, out, frame, {1, 0, -90, 0}), 0);
    EXPECT_EQ(out.bgr(10, 3), Bgr{});
  }
}

TEST(ColourWarp, PerPixelPathsTakeABlocksChromaFromOneCorner) {
  const int32_t window[] = {1, 0, 8, 8};
  for (const uint32_t format : {QEL_FORMAT_NV21, QEL_FORMAT_YV12}) {
    const TestFrame frame = TestFrame::noise(format, 16, 16);
    TestFrame out(QEL_FORMAT_BGR, 8, 8);
    ASSERT_EQ(get_normface_bili_scalar(frame.get(), kIdentity, window, kUpright, out.get()), 0);
    const auto expected = TestFrame::painted(QEL_FORMAT_BGR, 8, 8, [&](int c, int r) {
      // YV12 averages two neighbouring samples while NV21 uses one twice: for c = 4, samples 2 and
      // 3 against 3 and 3.
      const int left = format == QEL_FORMAT_YV12 ? c / 2 : c / 2 + 1;
      return bgr_q13(frame.at(c + 1, r), (frame.u(left, r / 2) + frame.u(c / 2 + 1, r / 2)) / 2,
                     (frame.v(left, r / 2) + frame.v(c / 2 + 1, r / 2)) / 2);
    });
    // The integer mean above can lose half a level of u, which moves blue by 0.5 * 16531 / 8192,
    // about one level.
    EXPECT_LE(largest_difference(out.packed(), expected.packed()), 1) << format;
  }
}

TEST(ColourWarp, FailsWithoutWriting) {
  const int32_t window[] = {0, 0, 8, 8};
  const struct {
    uint32_t format;
    int32_t frame_width;
    int32_t output_width;
    int32_t status[2];
  } cases[] = {{QEL_FORMAT_GRAY, 8, 8, {3, 3}},
               {QEL_FORMAT_YUV420P, 8, 8, {3, 3}},
               {QEL_FORMAT_BGR, 1, 8, {3, 3}},
               {QEL_FORMAT_NV21, 8, 7, {3, 1}},
               {QEL_FORMAT_YV12, 8, 7, {1, 1}}};
  for (const auto& c : cases) {
    const TestFrame frame = TestFrame::noise(c.format, c.frame_width, 8);
    TestFrame out(QEL_FORMAT_BGR, c.output_width, 8);
    for (const int form : {0, 1}) {
      EXPECT_EQ(kNormfaceForms[form](frame.get(), kIdentity, window, kUpright, out.get()),
                c.status[form]);
      EXPECT_EQ(cut_patch(kPatchForms[form], out, frame, {1, 0, 0, 0}), c.status[form]);
      // A zero similarity puts all reference points on one spot. That gives 3 even in the YV12
      // case, where the odd width alone gives 1.
      EXPECT_EQ(cut_patch(kPatchForms[form], out, frame, {0, 0, 0, 0}), 3);
      EXPECT_EQ(cut_patch(kPatchForms[form], out, frame, {kNan, 0, 0, 0}), 3);
    }
    EXPECT_THAT(out.packed(), testing::Each(0));
  }
}

TEST(ColourWarp, WildTransformsReadOnlyTheFrame) {
  // The comparison a > b picks the second window; NaN compares false and picks the first.
  const int32_t windows[][4] = {{0, 0, 3, 3}, {kMinInt, kMaxInt, kMaxInt, kMinInt}};
  for (const uint32_t format : kColourFormats) {
    const TestFrame frame = TestFrame::painted(format, 3, 3, [](int, int) {
      return Bgr{90, 90, 90};
    });
    for (const float a : kWildFloats) {
      for (const float b : kWildFloats) {
        const float theta[] = {a, b, 1, b, -a, b};
        TestFrame out(QEL_FORMAT_BGR, 10, 4);
        for (const int form : {0, 1}) {
          // The status is left unchecked because such a similarity may be refused; for a = 0, 1 /
          // a is infinite.
          cut_patch(kPatchForms[form], out, frame, {1 / a, 0.002F, b, -b});
          EXPECT_EQ(kNormfaceForms[form](frame.get(), theta, windows[a > b], kTurnHalf, out.get()),
                    0);
          // The normface call ran last, so this judges its output: black or the frame's 90, with
          // four levels to spare for the way through YUV.
          EXPECT_THAT(out.packed(), testing::Each(testing::Le(94)));
        }
      }
    }
  }
}

TEST(NormfaceMap, UndoesTheTurnAndClampsToTheFrame) {
  const int32_t window[] = {10, -8, 64, 64};
  // Each result is the unturned point plus the window's corner, held within 0 to 59. The clockwise
  // case turns (5, 20) into (20, 64 - 5) and so (30, 51); the half turn reaches x = 10 + 64 - 5 =
  // 69, which becomes 59.
  const std::pair<FoOrientation, FoPointF> cases[] = {{kUpright, {15, 12}},
                                                      {kTurnClockwise, {30, 51}},
                                                      {kTurnCounterClockwise, {54, 0}},
                                                      {kTurnHalf, {59, 36}}};
  for (const auto& [code, expected] : cases) {
    Points points(5, {5, 20});
    map_points_to_image(60, 60, kIdentity, window, code, 64, 64, points.data(), points.data(), 5);
    EXPECT_THAT(points, testing::Each(IsNear(expected, 1e-4))) << code;
  }

  // The first row of theta moves points down; NaN lands on the edge.
  const float lowered[] = {1, 0, 0.5F, 0, 1, 0};
  const Points pupil = {{5, 20}, {6, 20}, {kNan, kNan}};
  for (const int32_t left : {1, 0}) {
    Points shape(kLayoutResult);
    Points expected = shape;
    // The 0.5 in theta adds 16, a quarter of the 64-pixel window, so y goes from 12 to 28. One
    // pupil's three points start at index 95 and the other's at 98; the rest of the shape must
    // stay as it was.
    std::ranges::copy(Points{{15, 28}, {16, 28}, {59, 59}}, &expected[left != 0 ? 95 : 98]);
    map_pupil_points_to_image(60, 60, lowered, window, kUpright, 64, 64, pupil.data(), left,
                              shape.data(), 3);
    EXPECT_EQ(shape, expected);
  }
}

}  // namespace
}  // namespace outline

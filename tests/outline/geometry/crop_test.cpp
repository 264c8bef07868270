/*
 * Checks the functions that cut a box out of a frame or gray plane, or take a whole frame, and
 * scale it to a given size. A small integer model maps each output pixel to its nearest source
 * pixel, averages the 3 x 3 pixels around it where the crop does, and supplies the value expected
 * outside; most pixel tests compare it with the output byte for byte. Crop outputs start from
 * marker values, which separates calls that refuse without writing from calls that clear the
 * plane. The last crop tests run extreme boxes.
 */
#include "outline/geometry/crop.h"

#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

constexpr uint32_t kCropFormats[] = {1, 8, 9, 17, 18, 20};

int gray_at(const TestFrame& frame, int x, int y) {
  if (frame.get()->format != QEL_FORMAT_BGR) return frame.at(x, y);
  // The weights add up to 1024, so the shift by 10 keeps gray unchanged: 50 in all channels gives
  // 50, which TakeAnyBox counts on.
  return (117 * frame.at(x, y, 0) + 601 * frame.at(x, y, 1) + 306 * frame.at(x, y, 2)) >> 10;
}

template <typename Value>
int mean_around(int i, int j, Value value) {
  int sum = 0;
  for (int k = 0; k < 9; ++k) sum += value(i - 1 + k % 3, j - 1 + k / 3);
  return sum / 9;
}

int sample(const TestFrame& frame, int i, int j, bool mean, int outside) {
  // Here mean acts as 0 or 1: averaging needs a neighbour on every side, so the outermost pixels
  // count as outside too.
  if (i < mean || j < mean || i >= frame.width() - mean || j >= frame.height() - mean)
    return outside;
  return mean ? mean_around(i, j, [&](int x, int y) { return gray_at(frame, x, y); })
              : frame.at(i, j);
}

int source_of(int index, int first, int extent, int count) {
  // Q16 fixed point, with a truncated step and a half added to round to the nearest pixel. For
  // index 1, first -6, extent 55 and count 35 the step is 102985 and the sum -257463, which the
  // shift floors to -4. An extent of 32768 or more would overflow int.
  return (first * 65536 + index * (extent * 65536 / count) + 32768) >> 16;
}

// A crop's outputs, with values that no crop writes.
struct Crop {
  explicit Crop(int32_t width = 20, int32_t height = 20) : plane(width, height) {}

  // With keep at 1 the box is made square but not enlarged, so the default lets a test choose the
  // sampled square directly.
  int32_t box(const TestFrame& frame, FoFaceBox face, int32_t mode = kMarginCentred,
              int32_t keep = 1, FoOrientation code = kUpright) {
    return crop_face_box_gray(&plane, frame.get(), face, mode, &square, &scale, keep, code, 1.9F);
  }

  int32_t doubled(const TestFrame& frame, FoFaceBox face, int32_t unmirrored = 1,
                  decltype(crop_face_square_gray) form = crop_face_square_gray) {
    return form(&plane, frame.get(), face, points.data(), &square, &scale, unmirrored);
  }

  int32_t box_mean(const TestFrame& frame, FoFaceBox face, int32_t expansion) {
    return crop_face_box_mean_gray(&plane, frame.get(), face, kMarginCentred, &square, &scale,
                                   expansion, kUpright, 1.9F);
  }

  bool is_untouched() const { return scale == -1 && square.width == -1 && plane.at(0, 0) == 0xEE; }

  TestPlane plane;
  FoFaceBox square{0, 0, -1, -1};
  float scale = -1;
  Points points = Points(kLayoutShape41, {30, 30});
};

TEST(BoxCrop, LeavesMoreRoomTowardTheChin) {
  // The side is the mean of 60 and 40 times 1.9, or 95, and centring moves the corner back by 22
  // to (78, 58). In mode 1 each code then shifts it one way: 1 down to 60, 2 right to 80, 3 left
  // to 75, 4 up to 55. Setting keep, or passing code 5, leaves the square of 50 at the box's
  // corner.
  const struct {
    int32_t mode, keep, code;
    FoFaceBox square;
  } cases[] = {{1, 0, 1, {78, 60, 95, 95}},  {1, 0, 2, {80, 58, 95, 95}},
               {1, 0, 3, {75, 58, 95, 95}},  {1, 0, 4, {78, 55, 95, 95}},
               {1, 1, 1, {100, 80, 50, 50}}, {1, 0, 5, {100, 80, 50, 50}},
               {0, 0, 1, {85, 66, 95, 95}}};
  const TestFrame frame(QEL_FORMAT_GRAY, 8, 8);
  for (const auto& c : cases) {
    Crop crop;
    EXPECT_EQ(
        crop.box(frame, {100, 80, 60, 40}, c.mode, c.keep, static_cast<FoOrientation>(c.code)), 0);
    EXPECT_EQ(crop.square, c.square) << &c - cases;
    EXPECT_EQ(crop.scale, 20.0F / c.square.width);
  }
}

TEST(BoxCrop, SamplesEveryFormatAcrossEveryEdge) {
  for (const uint32_t format : kCropFormats) {
    const TestFrame frame = TestFrame::noise(format, 41, 36);
    // The first box passes all four edges of the frame, the second stays inside, and the third
    // passes the right and bottom edges.
    for (const FoFaceBox box : {FoFaceBox{-6, -5, 55, 55}, {3, 2, 30, 30}, {33, 28, 9, 9}}) {
      for (const int32_t width : {7, 35, 300}) {
        const auto expected = [&](bool mean) {
          return TestPlane::of(width, 14,
                               [&](int c, int r) {
                                 return sample(frame, source_of(c, box.x, box.width, width),
                                               source_of(r, box.y, box.height, 14), mean, 128);
                               })
              .bytes();
        };
        Crop crop(width, 14);
        ASSERT_EQ(crop.box(frame, box), 0);
        // The plain crop averages for BGR alone and takes the nearest pixel otherwise; the smooth
        // crop below averages for every format.
        EXPECT_EQ(crop.plane.bytes(), expected(format == QEL_FORMAT_BGR))
            << format << ", " << width;
        crop_face_box_gray_smooth(&crop.plane, frame.get(), box, 1, &crop.square, &crop.scale, 1,
                                  kUpright, 1);
        EXPECT_EQ(crop.plane.bytes(), expected(true)) << format << ", " << width;
      }
    }
  }
}

TEST(SquareCrop, ComputesAndMirrorsOnlyTheCoveredRegion) {
  for (const uint32_t format : kCropFormats) {
    const TestFrame frame = TestFrame::noise(format, 50, 44);
    // The frame covers columns 20 to 119 and rows 40 to 127.
    const auto pixel = [&](int c, int r) {
      // The square is 80 wide in a plane of 160, so column c lies at frame column (c - 20) / 2.
      // Column 119 rounds up to 50, past the last frame column 49, and stays 0; row 127 does the
      // same.
      if (c < 20 || c > 118 || r < 40 || r > 126) return 0;
      return sample(frame, (c - 19) / 2, (r - 39) / 2, true, 0);
    };
    for (const auto form : {crop_face_square_gray, crop_face_square_gray_scalar}) {
      Crop crop(160, 160);
      ASSERT_EQ(crop.doubled(frame, {10, 10, 40, 20}, 1, form), 0);
      // The square is twice the longer side, 2 * 40 = 80, centred on the box at (30, 20). The
      // points follow it: (30 + 10) * 2 = 80 and (30 + 20) * 2 = 100.
      EXPECT_EQ(crop.square, (FoFaceBox{-10, -20, 80, 80}));
      EXPECT_THAT(crop.points, testing::Each(FoPointF{80, 100}));
      EXPECT_EQ(crop.plane.bytes(), TestPlane::of(160, 160, pixel).bytes()) << format;
      ASSERT_EQ(crop.doubled(frame, {10, 10, 40, 20}, 0, form), 0);
      // The covered columns are reversed among themselves and start at the plane's left edge:
      // column 1 shows column 118, and column 99 shows column 20.
      EXPECT_EQ(crop.plane.bytes(),
                TestPlane::of(160, 160, [&](int c, int r) { return pixel(119 - c, r); }).bytes());
    }
  }
}

TEST(BoxMeanCrop, JoinsTheExpansionToTheSquareCropsSampling) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_NV21, 60, 60);
  Crop crop;
  Crop doubled;
  ASSERT_EQ(doubled.doubled(frame, {30, 30, 20, 20}), 0);
  // Given the square the other crop computed, this one has to produce the same bytes.
  ASSERT_EQ(crop.box_mean(frame, doubled.square, /*expansion=*/1), 0);
  EXPECT_EQ(crop.plane.bytes(), doubled.plane.bytes());
  EXPECT_EQ(crop.box_mean(frame, {10, 8, 60, 40}, kExpandByTenth), 0);
  // The mean side of 50 grows by a tenth to 55 here, and by 1.9 to 95 in the next call.
  EXPECT_EQ(crop.square, (FoFaceBox{8, 6, 55, 55}));
  EXPECT_EQ(crop.box_mean(frame, {30, 30, 60, 40}, kExpandByFactor), 0);
  EXPECT_EQ(crop.square, (FoFaceBox{8, 10, 95, 95}));
}

TEST(Crops, RefuseUnusableBoxesWithoutWriting) {
  const TestFrame frame(QEL_FORMAT_GRAY, 8, 8);
  // One Crop serves all the calls, so the check at the end covers each of them.
  Crop crop;
  EXPECT_EQ(crop.box(frame, {0, 0, 4, 4}, /*mode=*/2), 2);
  EXPECT_EQ(crop.box(frame, {0, 0, 1, 0}), 2);
  EXPECT_EQ(crop.box(frame, {0, 0, kMaxInt, kMaxInt}, 1, /*keep=*/0), 2);
  EXPECT_EQ(crop.doubled(frame, {0, 0, 0, -4}), 2);
  EXPECT_EQ(crop.doubled(frame, {kMinInt, 0, 8, 8}), 2);
  EXPECT_EQ(crop.box_mean(frame, {0, 0, 1, 9}, 1), 2);
  // A 3 x 3 mean needs three columns, and this plane has two.
  const TestPlane narrow(2, 9);
  EXPECT_EQ(crop_box_mean_gray(&crop.plane, &narrow, {0, 0, 2, 2}, &crop.square, &crop.scale), 2);
  EXPECT_TRUE(crop.is_untouched());
}

TEST(Crops, ClearThePlaneWhenThereIsNothingToSample) {
  TestFrame frame = TestFrame::noise(QEL_FORMAT_GRAY, 40, 40);
  const auto expect_cleared = [](int32_t status, auto run) {
    Crop crop;
    EXPECT_EQ(run(crop), status);
    // The scale is written even when the status is not 0, and the plane goes from 0xEE to 0.
    EXPECT_GT(crop.scale, 0);
    EXPECT_THAT(crop.plane.bytes(), testing::Each(0));
  };
  expect_cleared(0, [&](Crop& c) { return c.doubled(frame, {-90, 5, 10, 10}); });
  expect_cleared(2, [&](Crop& c) { return c.box_mean(frame, {-90, 5, 10, 10}, 1); });
  // The doubled square starts at -13 + 5 - 10 = -18 and is 20 wide, so it reaches frame columns 0
  // and 1 alone. The vector form reports 2 for so thin an overlap and the per-pixel form 0.
  expect_cleared(2, [&](Crop& c) { return c.doubled(frame, {-13, 5, 10, 10}); });
  expect_cleared(0, [&](Crop& c) {
    return c.doubled(frame, {-13, 5, 10, 10}, 1, crop_face_square_gray_scalar);
  });
  frame.get()->format = 19;
  expect_cleared(3, [&](Crop& c) { return c.box(frame, {5, 5, 10, 10}); });
  expect_cleared(3, [&](Crop& c) { return c.doubled(frame, {5, 5, 10, 10}); });
}

TEST(Crops, TakeAnyBox) {
  const int32_t values[] = {kMinInt, -70000, -1, 3, 40000, 1 << 29, kMaxInt};
  const TestFrame frame = TestFrame::painted(QEL_FORMAT_BGR, 9, 9, [](int, int) {
    return Bgr{50, 50, 50};
  });
  const TestPlane gray(5, 5, 50);
  for (int32_t i = 0; i < 7 * 7 * 7 * 7; ++i) {
    // The four indices are the base 7 digits of i, so the loop tries every combination; i = 10
    // gives 3, 1, 0, 0.
    const FoFaceBox box{values[i % 7], values[i / 7 % 7], values[i / 49 % 7], values[i / 343]};
    Crop crop(9, 3);
    const auto expect_sound = [&](int32_t status) {
      ASSERT_TRUE(status == 2 || (status == 0 && std::isfinite(crop.scale) && crop.scale > 0));
      // Both sources are 50 throughout, so a mean over their pixels is 50 as well. The other
      // values are the fills 0 and 128 and the plane's starting 0xEE.
      for (const uint8_t v : crop.plane.bytes())
        ASSERT_TRUE(v == 0 || v == 50 || v == 128 || v == 0xEE);
    };
    expect_sound(crop.box(frame, box, i % 2, 0, kTurnHalf));
    expect_sound(crop.doubled(frame, box, i % 2));
    expect_sound(crop.box_mean(frame, box, i % 4));
    expect_sound(crop_box_mean_gray(&crop.plane, &gray, box, &crop.square, &crop.scale));
  }
}

TEST(PlaneCrop, ReflectsItsSource) {
  const TestPlane src = TestPlane::noise(12, 10);
  const FoFaceBox box{-5, -4, 22, 19};
  // The shifted form keeps the centre within 1 to 10 so that its three columns lie side by side in
  // the source; the other reflects each column by itself. Around column 0 the first reads 0, 1, 2
  // and the second 1, 0, 1. Rows are reflected one by one in both.
  const auto expected = [&](bool shifted, int channels) {
    return TestPlane::of(17 * channels, 13,
                         [&](int c, int r) {
                           const int i = source_of(c / channels, box.x, box.width, 17);
                           return mean_around(
                               shifted ? std::clamp(bounce(i, 12), 1, 10) : i,
                               source_of(r, box.y, box.height, 13),
                               [&](int x, int y) { return src.at(bounce(x, 12), bounce(y, 10)); });
                         })
        .bytes();
  };
  Crop crop(17, 13);
  TestFrame bgr(QEL_FORMAT_BGR, 17, 13, 0);
  ASSERT_EQ(crop_box_mean_gray(&crop.plane, &src, box, &crop.square, &crop.scale), 0);
  EXPECT_EQ(crop.plane.bytes(), expected(true, 1));
  ASSERT_EQ(crop_box_mean_gray_scalar(&crop.plane, &src, box, &crop.square, &crop.scale), 0);
  EXPECT_EQ(crop.plane.bytes(), expected(false, 1));
  ASSERT_EQ(crop_box_mean_gray_to_bgr(bgr.get(), &src, box, &crop.square, &crop.scale), 0);
  EXPECT_EQ(bgr.packed(), expected(true, 3));
  EXPECT_EQ(crop.square, box);
}

TEST(RgbCrop, SwapsTheChannelsOfTheMean) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_BGR, 14, 12);
  TestFrame rgb(QEL_FORMAT_BGR, 19, 19, 0);
  Crop crop;
  ASSERT_EQ(crop_face_square_rgb(rgb.get(), frame.get(), {2, 3, 10, 6}, &crop.square, &crop.scale),
            0);
  // 10 * 1.9 = 19 is also the output's size, so the model needs no scaling: byte 0 of the first
  // row is the red mean around (-2, -3).
  EXPECT_EQ(crop.square, (FoFaceBox{-2, -3, 19, 19}));
  EXPECT_EQ(rgb.packed(), TestPlane::of(3 * 19, 19, [&](int byte, int r) {
                            return mean_around(byte / 3 - 2, r - 3, [&](int x, int y) {
                              return frame.at(bounce(x, 14), bounce(y, 12), 2 - byte % 3);
                            });
                          }).bytes());
  EXPECT_EQ(crop_face_square_rgb(rgb.get(), TestFrame(QEL_FORMAT_NV21, 8, 8).get(), {2, 3, 10, 6},
                                 &crop.square, &crop.scale),
            3);
}

TEST(ResizeLuma, TakesTheNearestPixelsOfAnAcceptedFrame) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_GRAY, 4, 4);
  TestPlane pixels(2, 2);
  qelImage out{
      .format = QEL_FORMAT_GRAY, .width = 2, .height = 2, .data = {pixels.data}, .pitch = {2}};
  ASSERT_EQ(resize_image_to_gray(frame.get(), &out), 0);
  EXPECT_EQ(pixels.bytes(),
            (Bytes{frame.at(0, 0), frame.at(2, 0), frame.at(0, 2), frame.at(2, 2)}));

  // The copy points at the same pixels, so the format is the one difference. The refused call
  // still clears the output.
  qelImage unaccepted = *frame.get();
  unaccepted.format = 21;
  EXPECT_EQ(resize_image_to_gray(&unaccepted, &out), 3);
  EXPECT_EQ(pixels.bytes(), Bytes(4, 0));
}

TEST(ResizeLuma, ScalesTheLongSideTo240) {
  // In the last case 333 * 240 / 1000 is 79.92, yet 76 is expected, the largest multiple of four
  // that fits.
  const int32_t cases[][4] = {{640, 480, 240, 180}, {48, 64, 180, 240}, {1000, 333, 240, 76}};
  for (const auto& [width, height, new_width, new_height] : cases) {
    const TestFrame frame = TestFrame::noise(QEL_FORMAT_NV12, width, height);
    TestPlane pixels(new_width, new_height);
    // The call receives a bare pointer and fills in the size itself, so the buffer must already be
    // large enough.
    qelImage out{.data = {pixels.data}};
    ASSERT_EQ(resize_luma_to_240(frame.get(), &out), 0);
    ASSERT_EQ(out.width, new_width);
    ASSERT_EQ(out.height, new_height);
    EXPECT_EQ(pixels.bytes(), TestPlane::of(out.width, out.height, [&](int c, int r) {
                                return sample(frame, source_of(c, 0, frame.width(), out.width),
                                              source_of(r, 0, frame.height(), out.height), false,
                                              128);
                              }).bytes());
  }
}

}  // namespace
}  // namespace outline

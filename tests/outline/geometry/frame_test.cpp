/*
 * Checks frame views, border rules, sampling, colour conversion and reorientation against numbers
 * written out by hand or worked out one pixel at a time. Frames come painted or noisy from the
 * fixtures, go through the function under test, and are compared as single samples or whole byte
 * arrays. The YUV tests run their converters through convert() and build the expected bytes with
 * convert_each_pixel(), so the fast kernels must agree with plain arithmetic bit for bit.
 */
#include "outline/geometry/frame.h"

#include "outline/geometry/colour.h"
#include "outline/geometry/reorient.h"
#include "outline/geometry/sampling.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

TEST(FrameView, ExistsOnlyForReadableFrames) {
  // Each row changes one field of a 9 by 7 frame. A BGR row of 9 pixels takes 9 * 3 = 27 bytes, so
  // a pitch of 27 passes and 26 fails.
  const struct {
    uint32_t format;
    void (*change)(qelImage&);
    bool well_formed;
    // A row that leaves this out expects a view exactly when the frame is well formed. The last
    // row sets it, because format 7 passes the check and still yields no view.
    bool viewed = well_formed;
  } cases[] = {
      {QEL_FORMAT_BGR, [](qelImage& f) { f.pitch[0] = 27; }, true},
      {QEL_FORMAT_BGR, [](qelImage& f) { f.pitch[0] = 26; }, false},
      {QEL_FORMAT_GRAY, [](qelImage& f) { f.data[0] = nullptr; }, false},
      {QEL_FORMAT_GRAY, [](qelImage& f) { f.pitch[0] = -9; }, false},
      {QEL_FORMAT_GRAY, [](qelImage& f) { f.pitch[0] = 32768; }, false},
      {QEL_FORMAT_GRAY, [](qelImage& f) { f.width = 1; }, false},
      {QEL_FORMAT_GRAY, [](qelImage& f) { f.height = 32768; }, false},
      {QEL_FORMAT_YUV420P, [](qelImage& f) { f.data[1] = nullptr; }, true},
      {QEL_FORMAT_NV21, [](qelImage& f) { f.data[1] = nullptr; }, false},
      {QEL_FORMAT_NV21, [](qelImage& f) { f.pitch[1] = 7; }, false},
      {QEL_FORMAT_NV12, [](qelImage& f) { f.pitch[1] = 0; }, true},
      {QEL_FORMAT_YV12, [](qelImage& f) { f.pitch[1] = 0; }, false},
      {QEL_FORMAT_YV12, [](qelImage& f) { f.data[2] = nullptr; }, false},
      {QEL_FORMAT_GRAY, [](qelImage& f) { f.format = 7; }, true, false},
  };
  for (const auto& c : cases) {
    TestFrame frame(c.format, 9, 7);
    c.change(*frame.get());
    EXPECT_EQ(is_frame_well_formed(frame.get()), c.well_formed) << &c - cases;
    EXPECT_EQ(view_frame(frame.get()).has_value(), c.viewed) << &c - cases;
  }
  EXPECT_FALSE(is_frame_well_formed(nullptr));
}

TEST(BorderIndex, FollowsEachMode) {
  // Columns are position, length, mode and expected index. In mode 2 the edge pixel repeats, so -6
  // in a length of 5 gives 4; in mode 4 it does not, so -5 gives 3. The kMinInt rows would
  // overflow if the position were simply negated in 32 bits.
  const int32_t cases[][4] = {
      {2, 5, 7, 2},  {9, 5, 0, -1},      {-7, 5, 1, 0},
      {9, 5, 1, 4},  {-1, 5, 2, 0},      {5, 5, 2, 4},
      {-6, 5, 2, 4}, {-1, 5, 3, 4},      {11, 5, 3, 1},
      {-1, 5, 4, 1}, {-5, 5, 4, 3},      {5, 5, 4, 3},
      {-3, 1, 4, 0}, {kMinInt, 5, 4, 0}, {kMinInt, kMaxInt, 2, kMaxInt - 1}};
  int32_t index = 0;
  for (const auto& [p, len, mode, expected] : cases) {
    EXPECT_EQ(border_index(p, len, static_cast<BorderMode>(mode), &index), 0);
    EXPECT_EQ(index, expected) << p << " in mode " << mode;
  }
  // An unknown mode reports 1 and still writes the index: it held kMaxInt - 1 from the last row
  // and must now be the position, 9.
  EXPECT_EQ(border_index(9, 5, static_cast<BorderMode>(7), &index), 1);
  EXPECT_EQ(index, 9);
  EXPECT_EQ(border_index(3, 0, kBorderReflect101, &index), 1);
}

TEST(Sampling, BlendsInsideAndStopsAtTheLastColumnAndRow) {
  // Green is a plane in x and y, while blue and red are constant, so a sample taken from the wrong
  // channel gives 0 or 255.
  const TestFrame frame = TestFrame::painted(QEL_FORMAT_BGR, 4, 4, [](int x, int y) {
    return Bgr{0, static_cast<uint8_t>(8 + 4 * x + 40 * y), 255};
  });
  // At (1.5, 2.5) the blend is 8 + 6 + 100 = 114. Past the last column x counts as 3, so (3.5,
  // 1.25) gives 8 + 12 + 50 = 70. Negative, too large and NaN positions give 0.
  const float cases[][3] = {{1.5F, 2.5F, 114}, {3.5F, 1.25F, 70}, {0.5F, 3.5F, 130},
                            {3.9F, 3.9F, 140}, {-0.1F, 1, 0},     {4, 1, 0},
                            {1, kNan, 0}};
  for (const auto& [x, y, expected] : cases) {
    EXPECT_EQ(sample_bilinear(view_of(*frame.get()), 3, 1, x, y), expected) << x << ", " << y;
  }
}

TEST(Sampling, ReadsChromaPairsByLumaPosition) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_NV12, 16, 8);
  const PlaneView pairs = view_frame(frame.get())->chroma[0];
  // Whole luma positions read one pair unblended, here (5 / 2, 3 / 2) = (2, 1). At x = 4.5 the
  // next pair weighs a quarter, but at y = 2.5 the next row weighs a half. Outside the frame the
  // answer is 128, which is neutral chroma.
  EXPECT_EQ(sample_bilinear_chroma(pairs, 1, 5, 3), frame.v(2, 1));
  EXPECT_EQ(sample_bilinear_chroma(pairs, 0, 4.5F, 2), 0.75 * frame.u(2, 1) + 0.25 * frame.u(3, 1));
  EXPECT_EQ(sample_bilinear_chroma(pairs, 0, 4, 2.5F), 0.5 * (frame.u(2, 1) + frame.u(2, 2)));
  EXPECT_EQ(sample_bilinear_chroma(pairs, 1, 14, 6.5F), frame.v(7, 3));
  EXPECT_EQ(sample_bilinear_chroma(pairs, 0, -1, 3), 128);
}

// The converter's return code is dropped, so a refusal can show up only as wrong bytes.
Bytes convert(int32_t (*converter)(const qelImage*, qelImage*), const TestFrame& frame) {
  TestFrame bgr(QEL_FORMAT_BGR, frame.width(), frame.height());
  converter(frame.get(), bgr.get());
  return bgr.packed();
}

// Halving x and y gives each 2 by 2 block of pixels the same chroma pair.
template <typename Formula>
Bytes convert_each_pixel(const TestFrame& frame, Formula formula) {
  return TestFrame::painted(QEL_FORMAT_BGR, frame.width(), frame.height(),
                            [&](int x, int y) {
                              return formula(frame.at(x, y), frame.u(x / 2, y / 2),
                                             frame.v(x / 2, y / 2));
                            })
      .packed();
}

// With the coefficients to three places, and `one` for 1.0.
Bgr bt601(int luma, int u, int v, double one) {
  // Rounds a coefficient to the fixed-point grid of the kernel. With `one` at 1 << 20, 2.018
  // becomes 2116026 / 1048576.
  const auto q = [one](double coefficient) { return std::round(coefficient * one) / one; };
  const auto channel = [&](double term) {
    // The luma factor is spelled out because rounding 1.164 to this grid would give 1220542, one
    // step lower. Luma below 16 counts as 16.
    const double value = (1220543 / 1048576.0) * std::max(luma - 16, 0) + term;
    // Rounds halves up, then clamps before the cast, since converting an out-of-range double to
    // uint8_t is undefined.
    return static_cast<uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
  };
  return {channel(q(2.018) * (u - 128)), channel(-q(0.813) * (v - 128) - q(0.391) * (u - 128)),
          channel(q(1.596) * (v - 128))};
}

TEST(Colour, EveryYuvLayoutFollowsBt601) {
  // 8 and 16 fill whole groups of eight, and the other widths leave a remainder for a grouped
  // kernel to finish.
  for (const int32_t width : {2, 8, 14, 16, 18, 66}) {
    const auto frame = [width](uint32_t format) { return TestFrame::noise(format, width, 12); };
    // The NV12 and YV12 results are compared with bytes built from this frame, which relies on
    // noise() giving the same luma and chroma in all three layouts.
    const TestFrame nv21 = frame(QEL_FORMAT_NV21);
    const Bytes q20 =
        convert_each_pixel(nv21, [](int y, int u, int v) { return bt601(y, u, v, 1 << 20); });
    EXPECT_EQ(convert(nv21_to_bgr, nv21), q20) << width;
    EXPECT_EQ(convert(nv21_to_bgr_q20_neon, nv21), q20) << width;
    EXPECT_EQ(convert(nv12_to_bgr, frame(QEL_FORMAT_NV12)), q20) << width;
    EXPECT_EQ(convert(yv12_to_bgr, frame(QEL_FORMAT_YV12)), q20) << width;
    const Bytes q13 = convert(nv21_to_bgr_neon, nv21);
    EXPECT_EQ(q13, convert_each_pixel(nv21, bgr_q13)) << width;
    EXPECT_LE(largest_difference(q13, q20), 1);
  }
}

TEST(Colour, GrayWeighsTheChannelsInEveryColumn) {
  for (const int32_t width : {7, 8, 15, 16}) {
    const TestFrame frame = TestFrame::noise(QEL_FORMAT_BGR, width, 3);
    // The weights add up to 1024, so equal channels keep their value. The division truncates: pure
    // red gives 306 * 255 / 1024 = 76.
    const TestPlane expected = TestPlane::of(width, 3, [&](int x, int y) {
      return (117 * frame.at(x, y, 0) + 601 * frame.at(x, y, 1) + 306 * frame.at(x, y, 2)) / 1024;
    });
    for (const auto to_gray : {bgr_to_gray, bgr_to_gray_neon}) {
      TestPlane gray(width, 3);
      to_gray(&gray, frame.get());
      EXPECT_EQ(gray.bytes(), expected.bytes()) << width;
    }
  }
}

TEST(Reorient, TurnsGrayAndColourAlike) {
  const std::pair<FoOrientation, Bytes> cases[] = {
      {kTurnClockwise, {7, 4, 1, 8, 5, 2, 9, 6, 3}},
      {kTurnCounterClockwise, {3, 6, 9, 2, 5, 8, 1, 4, 7}},
      {kTurnHalf, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {kUpright, Bytes(9, 0)}};
  // The channels hold v, 2v and 3v, at most 27, so a turn that swaps bytes within a pixel is
  // caught.
  const auto colour_of = [](const uint8_t* gray) {
    return TestFrame::painted(
        QEL_FORMAT_BGR, 3, 3,
        [gray](int x, int y) {
          const uint8_t v = gray[3 * y + x];
          return Bgr{v, static_cast<uint8_t>(2 * v), static_cast<uint8_t>(3 * v)};
        },
        /*padding=*/0);
  };
  const TestPlane gray = TestPlane::of(3, 3, [](int x, int y) { return 1 + x + 3 * y; });
  for (const auto& [code, expected] : cases) {
    TestPlane turned(3, 3, 0);
    // The gray call refuses kUpright with 2 and must leave the zeros in place, while the colour
    // call below returns 0 for it.
    EXPECT_EQ(rotate_gray_90(&turned, &gray, code), code == kUpright ? 2 : 0);
    EXPECT_EQ(turned.bytes(), expected);
    TestFrame colour(QEL_FORMAT_BGR, 3, 3, 0);
    EXPECT_EQ(rotate_bgr_90(colour.get(), colour_of(gray.data).get(), code), 0);
    EXPECT_EQ(colour.packed(), colour_of(expected.data()).packed());
  }
  // A 9 by 1 target has as many pixels as the 3 by 3 source, which is enough for a half turn but
  // not for a quarter turn.
  TestPlane wide(9, 1);
  EXPECT_EQ(rotate_gray_90(&wide, &gray, kTurnClockwise), 2);
  EXPECT_EQ(rotate_gray_90(&wide, &gray, kTurnHalf), 0);
}

TEST(Reorient, MirrorsWholePixelsInAndOutOfPlace) {
  for (const int32_t channels : {1, 2, 3}) {
    for (const int32_t columns : {1, 5, 8, 15, 16, 21, 40}) {
      const int32_t bytes = columns * channels;
      TestPlane source = TestPlane::noise(bytes, 2);
      TestPlane mirrored(bytes, 2);
      std::vector<int32_t> map(bytes);
      mirror_image_horizontal(map.data(), source.data, bytes, mirrored.data, bytes, 2, columns,
                              channels);
      for (int32_t i = 0; i < bytes; ++i) {
        // Pixels reverse while the channels inside them keep their order. With 5 columns of 3
        // channels, byte 1 comes from 15 - 3 - 1 + 2 = 13, the second channel of the last pixel.
        ASSERT_EQ(map[i], bytes - channels - i + 2 * (i % channels));
        ASSERT_EQ(mirrored.at(i, 1), source.at(map[i], 1)) << columns << " x " << channels;
      }
      // Repeats the call with source and target the same and no map, and must reach the same bytes
      // in both rows.
      mirror_image_horizontal(nullptr, source.data, bytes, source.data, bytes, 2, columns,
                              channels);
      EXPECT_EQ(source.bytes(), mirrored.bytes());
    }
  }
}

}  // namespace
}  // namespace outline

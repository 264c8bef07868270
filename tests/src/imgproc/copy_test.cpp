#include <gtest/gtest.h>

#include <array>

#include "src/imgproc/qel_copy.h"
#include "tests/src/imgproc/picture.h"
#include "tests/support/log_capture.h"

namespace {

using support::Picture;

TEST(Copy, MovesEveryPlaneBetweenDifferentPitches) {
  for (const uint32_t format : {1, 9, 18, 19, 22, 25, 26}) {
    const Picture src = Picture::noise(format, 10, 6);
    qel::Image packed(10, 6, format);
    Picture dst(format, 10, 6);
    EXPECT_EQ(qelCopyImage(packed.get(), src.get()), QEL_OK);
    EXPECT_EQ(qelCopyImage(dst.get(), packed.get()), QEL_OK);
    EXPECT_TRUE(dst == src) << format;
  }
}

TEST(Copy, RowBoundsAreRaisedForNv21AndByTheAlignedForm) {
  const struct {
    decltype(&qelCopyRows) copy;
    uint32_t format;
    int first_copied;
  } cases[] = {{qelCopyRows, 9, 3}, {qelCopyRows, 18, 4}, {qelCopyRowsAligned, 9, 4}};
  for (const auto& c : cases) {
    const Picture src = Picture::noise(c.format, 4, 8);
    Picture dst(c.format, 4, 8), expected(c.format, 4, 8);
    for (int x = 0; x < 4; ++x) {
      for (int y : {c.first_copied, c.first_copied + 1}) expected.at(x, y) = src.at(x, y);
      if (c.format == QEL_FORMAT_NV21) expected.at(x, 2, 1) = src.at(x, 2, 1);
    }
    EXPECT_EQ(c.copy(dst.get(), src.get(), 3, 5), QEL_OK);
    EXPECT_TRUE(dst == expected) << &c - cases;
  }
}

TEST(Copy, RefusalsWriteNothing) {
  const support::LogCapture log;
  Picture src = Picture::noise(19, 4, 4), dst(19, 4, 4), nv12(17, 4, 4);
  EXPECT_EQ(qelCopyRows(dst.get(), src.get(), -1, 4), QEL_INVALID_ARGUMENT);
  EXPECT_EQ(qelCopyRows(dst.get(), src.get(), 0, 5), QEL_INVALID_ARGUMENT);
  EXPECT_EQ(qelCopyImage(dst.get(), nv12.get()), QEL_INVALID_ARGUMENT);
  EXPECT_EQ(qelCopyImage(nullptr, src.get()), QEL_INVALID_ARGUMENT);
  src.get()->data[2] = nullptr;
  EXPECT_EQ(qelCopyImage(dst.get(), src.get()), QEL_INVALID_ARGUMENT);
  EXPECT_TRUE(dst == Picture(19, 4, 4));

  EXPECT_EQ(qelCopyRowsAligned(nv12.get(), nv12.get(), 0, 4), QEL_UNSUPPORTED_FORMAT);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(qelCopyImage(nv12.get(), nv12.get()), QEL_UNSUPPORTED_FORMAT);
  EXPECT_TRUE(log.contains("ret=4"));
}

TEST(Copy, FormatInfoCountsNv21AsOnePlane) {
  using Info = std::array<uint32_t, 5>;  // format, status, planes, channels, bytes
  for (const Info& expected : {Info{18, 0, 1, 1, 1}, Info{35, 0, 3, 1, 1}, Info{41, 0, 1, 2, 1},
                               Info{26, 0, 1, 1, 8}, Info{7, 4, 1, 1, 1}}) {
    const qelImage image{.format = expected[0]};
    Info info{image.format};
    info[1] = qelGetFormatInfo(&image, &info[2], &info[3], &info[4]);
    EXPECT_EQ(info, expected);
  }
}

}  // namespace

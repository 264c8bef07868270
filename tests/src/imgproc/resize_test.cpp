#include <gtest/gtest.h>

#include "src/imgproc/qel_resize.h"
#include "src/imgproc/qel_resize_kernels.h"
#include "tests/src/fake_machine.h"
#include "tests/src/imgproc/picture.h"
#include "tests/src/imgproc/resize_reference.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace {

using namespace reference;
using support::InjectedFault;
using support::Picture;
using support::Resource;

constexpr uint32_t kBgr = QEL_FORMAT_BGR, kGray = QEL_FORMAT_GRAY, kNv21 = QEL_FORMAT_NV21;
constexpr Rule kRounded = bilinear<32768>, kTruncated = bilinear<0>;

struct Shape {
  uint32_t format;
  int width, height;
};

struct Case {
  Picture source() const { return Picture::noise(from.format, from.width, from.height); }
  Picture blank() const { return {to.format, to.width, to.height}; }

  Shape from, to;
  uint32_t mode;
  Rule rule;
  Rule chroma_rule = nullptr;
  int tolerance = 0;
};

// Channels 1 and 2 of NV21 are V and U.
Channel channel_of(const Picture& p, int c) {
  const int w = p.get()->width, h = p.get()->height;
  switch (p.get()->format) {
    case kBgr: return {[&p, c](int x, int y) { return p.at(3 * x + c, y); }, w, h};
    case QEL_FORMAT_BGRX: return {[&p, c](int x, int y) { return p.at(4 * x + 2 - c, y); }, w, h};
    case QEL_FORMAT_S16: return {[&p](int x, int y) { return p.at<int16_t>(x, y); }, w, h};
    case QEL_FORMAT_U16: return {[&p](int x, int y) { return p.at<uint16_t>(x, y); }, w, h};
    default:
      if (c == 0) return {[&p](int x, int y) { return p.at(x, y); }, w, h};
      return {[&p, c](int x, int y) { return p.at(2 * x + c - 1, y, 1); }, w / 2, h / 2};
  }
}

int64_t worst_error(const Case& c, const Picture& src, const Picture& dst) {
  int64_t worst = 0;
  for (int k = 0; k < (c.to.format == kBgr || c.chroma_rule ? 3 : 1); ++k) {
    const Channel in = channel_of(src, k), out = channel_of(dst, k);
    const Rule rule = k > 0 && c.chroma_rule ? c.chroma_rule : c.rule;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        worst = std::max(worst, std::abs(out(x, y) - rule(in, x, y, out.width, out.height)));
      }
    }
  }
  return worst;
}

constexpr Case kCases[] = {
    {{kBgr, 23, 17}, {kBgr, 32, 32}, 2, kRounded},
    {{kBgr, 50, 41}, {kBgr, 15, 1}, 2, kRounded},
    {{7, 19, 9}, {kBgr, 27, 21}, 2, kRounded},
    {{24, 19, 9}, {24, 27, 21}, 2, kTruncated},
    {{22, 8, 8}, {22, 32, 30}, 2, kTruncated},
    {{22, 11, 5}, {22, 44, 20}, 2, up4},
    {{22, 3, 2}, {22, 12, 8}, 2, up4},
    {{kGray, 18, 14}, {kGray, 9, 21}, 3, nearest},
    {{kGray, 18, 14}, {kGray, 7, 5}, 3, nearest},
    {{kGray, 5, 9}, {kGray, 8, 13}, 3, nearest},
    {{kGray, 34, 6}, {kGray, 17, 3}, 3, nearest},
    {{kGray, 11, 4}, {kGray, 40, 9}, 3, nearest},
    {{kGray, 19, 30}, {kGray, 27, 17}, 4, q12},
    {{kGray, 37, 30}, {kGray, 27, 47}, 9, kRounded},
    {{kGray, 6, 10}, {kGray, 12, 20}, 2, kRounded},
    {{17, 36, 30}, {kGray, 27, 17}, 2, kRounded},
    {{kGray, 37, 30}, {20, 26, 18}, 2, kRounded},
    {{kGray, 38, 34}, {kGray, 19, 17}, 2, down2},
    {{kGray, 76, 68}, {kGray, 19, 17}, 2, down4},
    {{kGray, 17, 9}, {kGray, 34, 18}, 2, up2<false>},
    {{kGray, 16, 5}, {kGray, 64, 20}, 2, up4},
    {{kNv21, 28, 36}, {kNv21, 14, 18}, 2, kRounded, nearest_chroma},
    {{kNv21, 20, 14}, {kNv21, 46, 26}, 2, kRounded, nearest_chroma},
    {{kNv21, 44, 36}, {kNv21, 22, 18}, 2, down2, down2},
    {{kNv21, 88, 72}, {kNv21, 22, 18}, 2, down4, down4},
    {{kNv21, 22, 10}, {kNv21, 44, 20}, 2, up2<false>, up2<true>},
    {{kNv21, 22, 10}, {kNv21, 88, 40}, 2, up4, up4},
    {{kGray, 38, 34}, {kGray, 19, 17}, 5, down2},
    {{kGray, 30, 25}, {kGray, 10, 5}, 5, area},
    {{kGray, 25, 31}, {kGray, 10, 13}, 5, area, nullptr, 1},
    {{kGray, 10, 7}, {kGray, 25, 12}, 5, area, nullptr, 1},
};

TEST(Resize, EveryKernelFollowsItsRuleHoweverTheRowsAreSplit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    const Picture src = c.source();
    Picture whole = c.blank();
    ASSERT_EQ(qelResize(src.get(), whole.get(), c.mode), QEL_OK);
    EXPECT_LE(worst_error(c, src, whole), c.tolerance);
    for (const int threads : {3, 12}) {
      Picture banded = c.blank();
      EXPECT_EQ(qelResizeWithThreads(src.get(), banded.get(), c.mode, threads), QEL_OK);
      EXPECT_TRUE(banded == whole) << threads << " threads";
    }
  }
}

TEST(Resize, TheSecondEntryTruncatesAndSplitsOnMediaTekChips) {
  constexpr Case kSecondEntry[] = {
      {{kGray, 37, 30}, {kGray, 27, 47}, 2, kTruncated},
      {{kGray, 37, 30}, {kGray, 27, 7}, 2, kTruncated},
      {{kGray, 17, 9}, {kGray, 34, 18}, 2, up2<false>},
      {{kNv21, 20, 14}, {kNv21, 46, 26}, 2, kTruncated, nearest_chroma},
  };
  const support::FakeMachine machine(8, "Hardware: MT6771");
  for (const Case& c : kSecondEntry) {
    const Picture src = c.source();
    Picture dst = c.blank();
    const InjectedFault starts(Resource::kThreadStart, InjectedFault::kNever);
    EXPECT_EQ(qelResizeBilinear(src.get(), dst.get(), c.mode), QEL_OK);
    EXPECT_EQ(worst_error(c, src, dst), 0) << &c - kSecondEntry;
    EXPECT_EQ(starts.requests(), c.to.height >= 8 ? 4 : 0);
  }
}

TEST(Resize, ASingleRowLeavesItsNeighboursAlone) {
  const Picture src = Picture::noise(QEL_FORMAT_U16, 9, 9);
  Picture whole(QEL_FORMAT_U16, 5, 4), one(QEL_FORMAT_U16, 5, 4), expected(QEL_FORMAT_U16, 5, 4);
  qelResize(src.get(), whole.get(), QEL_RESIZE_BILINEAR);
  std::copy_n(&whole.at(0, 2), 10, &expected.at(0, 2));
  EXPECT_EQ(qelResizeRows(src.get(), one.get(), QEL_RESIZE_BILINEAR, 2, 3), QEL_OK);
  EXPECT_TRUE(one == expected);
  EXPECT_EQ(qelResizeRows(src.get(), one.get(), QEL_RESIZE_BILINEAR, 2, 2), QEL_INVALID_ARGUMENT);
  EXPECT_EQ(qelResizeRows(src.get(), one.get(), QEL_RESIZE_BILINEAR, 2, 5), QEL_INVALID_ARGUMENT);
}

TEST(Resize, TheSecondEntryMakesTheRowsItIsAskedFor) {
  const Picture src = Picture::noise(kGray, 37, 30);
  Picture whole(kGray, 27, 47), rows(kGray, 27, 47), expected(kGray, 27, 47);
  ASSERT_EQ(qelResizeBilinear(src.get(), whole.get(), QEL_RESIZE_BILINEAR), QEL_OK);
  for (int y = 5; y < 9; ++y) std::copy_n(&whole.at(0, y), 27, &expected.at(0, y));
  EXPECT_EQ(qelResizeBilinearRows(src.get(), rows.get(), QEL_RESIZE_BILINEAR, 5, 9), QEL_OK);
  EXPECT_TRUE(rows == expected);
  for (const auto& [first, end] : {std::pair(5, 5), std::pair(-1, 4), std::pair(40, 48)}) {
    EXPECT_EQ(qelResizeBilinearRows(src.get(), rows.get(), QEL_RESIZE_BILINEAR, first, end),
              QEL_INVALID_ARGUMENT);
  }
  EXPECT_TRUE(rows == expected);
}

TEST(Resize, RefusalsWriteNothing) {
  const struct {
    decltype(&qelResize) entry;
    Case sizes;
    qelStatus status;
  } cases[] = {
      {qelResize, {{kGray, 8, 8}, {kGray, 2, 8}, 2}, QEL_INVALID_ARGUMENT},
      {qelResize, {{kGray, 8, 1}, {kGray, 8, 8}, 2}, QEL_INVALID_ARGUMENT},
      {qelResize, {{kGray, 8, 8}, {kBgr, 8, 8}, 2}, QEL_INVALID_ARGUMENT},
      {qelResize, {{kGray, 65536, 2}, {kGray, 8, 8}, 2}, QEL_INVALID_ARGUMENT},
      {qelResize, {{kNv21, 8, 8}, {kNv21, 5, 4}, 2}, QEL_INVALID_ARGUMENT},
      {qelResize, {{kBgr, 8, 8}, {kGray, 4, 4}, 2}, QEL_UNSUPPORTED_FORMAT},
      {qelResize, {{kBgr, 8, 8}, {kBgr, 4, 4}, 3}, QEL_UNSUPPORTED_FORMAT},
      {qelResize, {{kBgr, 8, 8}, {kBgr, 4, 4}, 5}, QEL_UNSUPPORTED_FORMAT},
      {qelResize, {{17, 8, 8}, {17, 4, 4}, 2}, QEL_UNSUPPORTED_FORMAT},
      {qelResizeBilinear, {{kGray, 16, 8}, {kGray, 20, 4}, 2}, QEL_INVALID_ARGUMENT},
      {qelResizeBilinear, {{kNv21, 18, 8}, {kNv21, 20, 4}, 3}, QEL_UNSUPPORTED_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    Picture dst = c.sizes.blank();
    EXPECT_EQ(c.entry(c.sizes.source().get(), dst.get(), c.sizes.mode), c.status);
    EXPECT_TRUE(dst == c.sizes.blank());
  }
}

TEST(Resize, AFailedAllocationIsReported) {
  for (const Case& c : kCases) {
    const Picture src = c.source();
    for (int index = 0;; ++index) {
      Picture dst = c.blank();
      const int64_t blocks = support::live_allocations();
      qelStatus status = QEL_OK;
      {
        const support::LogCapture log;
        const InjectedFault fault(Resource::kAllocation, index);
        status = qelResize(src.get(), dst.get(), c.mode);
        if (!fault.happened()) break;
      }
      EXPECT_EQ(support::live_allocations(), blocks);
      EXPECT_EQ(status, QEL_OUT_OF_MEMORY) << &c - kCases;
    }
  }
}

// Its two rows live in the column table's scratch, so the table is the one block it takes.
TEST(Resize, NearestGrayNeedsNoBlockBeyondItsTable) {
  for (const Case& c : {Case{{kGray, 18, 14}, {kGray, 9, 21}, 3, nearest},
                        Case{{kGray, 11, 4}, {kGray, 40, 9}, 3, nearest}}) {
    const Picture src = c.source();
    Picture dst = c.blank();
    const InjectedFault second(Resource::kAllocation, 1);
    EXPECT_EQ(qelResizeGrayNearest(src.get(), dst.get(), 0, c.to.height), QEL_OK);
    EXPECT_EQ(second.requests(), 1);
    EXPECT_EQ(worst_error(c, src, dst), 0);
  }
}

TEST(Resize, BandsRunWithoutAPoolAndReportTheirFailure) {
  const Case& c = kCases[0];
  Picture src = c.source(), dst = c.blank();
  const InjectedFault fault(Resource::kThreadStart, 0);
  EXPECT_EQ(qelResizeWithThreads(src.get(), dst.get(), c.mode, 4), QEL_OK);
  EXPECT_EQ(worst_error(c, src, dst), 0);
  src.get()->data[0] = nullptr;
  EXPECT_EQ(qelResizeWithThreads(src.get(), dst.get(), c.mode, 4), QEL_INVALID_ARGUMENT);
}

}  // namespace

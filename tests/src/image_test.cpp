#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "src/qel_image.h"
#include "src/qel_log.h"
#include "src/qel_memory.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace {

using support::InjectedFault;
using support::LogLine;
using support::Resource;

uint32_t payload_size(const void* payload) {
  uint32_t size = 0;
  std::memcpy(&size, static_cast<const uint8_t*>(payload) - QEL_BLOCK_HEADER, sizeof size);
  return size;
}

TEST(Image, PlanesLieInOneBlock) {
  struct Case {
    uint32_t format;
    int32_t pitch[3], start[3];
    uint32_t bytes;
  };
  constexpr Case kCases[] = {
      {1, {48}, {}, 384},
      {7, {64}, {}, 512},
      {26, {128}, {}, 1024},
      {18, {16, 16}, {0, 128}, 192},
      {10, {32, 32}, {0, 256}, 384},
      {20, {16, 8, 8}, {0, 128, 160}, 192},
      {34, {16, 16, 16}, {0, 128, 256}, 384},
      {51, {16, 16}, {0, 128}, 256},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    qelImage image = qelCreateImage(16, 8, c.format);
    EXPECT_EQ(payload_size(image.data[0]), c.bytes);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(image.pitch[p], c.pitch[p]);
      EXPECT_EQ(image.data[p], c.pitch[p] ? image.data[0] + c.start[p] : nullptr);
    }
    EXPECT_EQ(qelFreeImage(&image), QEL_OK);
    EXPECT_EQ(qelFreeImage(&image), QEL_INVALID_ARGUMENT);
  }
}

TEST(Image, ReleaseFreesThePlanesButLeavesTheRecord) {
  const int64_t blocks = support::live_allocations();
  qelImage image = qelCreateImage(8, 8, QEL_FORMAT_NV21);
  const qelImage kept = image;
  EXPECT_EQ(qelReleaseImage(&image), QEL_OK);
  EXPECT_EQ(std::memcmp(&image, &kept, sizeof image), 0);
  EXPECT_EQ(support::live_allocations(), blocks);
  EXPECT_EQ(qelReleaseImage(nullptr), QEL_INVALID_ARGUMENT);
  image.data[0] = nullptr;
  EXPECT_EQ(qelReleaseImage(&image), QEL_INVALID_ARGUMENT);
}

TEST(Image, RefusedSizesAndFormatsHaveNoPlanes) {
  struct Case {
    int32_t width, height;
    uint32_t format;
    bool keeps_size;
  };
  constexpr Case kCases[] = {
      {641, 480, 18, true}, {4, 3, 20, true},          {3, 4, 51, true},
      {4, 4, 41, false},    {4, 4, 3, false},          {0, 4, 9, false},
      {-2, -2, 1, false},   {40000, 40000, 19, false}, {INT32_MAX, INT32_MAX, 26, false},
  };
  for (const Case& c : kCases) {
    const qelImage image = qelCreateImage(c.width, c.height, c.format);
    const qelImage expected = c.keeps_size ? qelImage{c.format, c.width, c.height} : qelImage{};
    EXPECT_EQ(std::memcmp(&image, &expected, sizeof image), 0) << c.format << ' ' << c.width;
  }
  EXPECT_TRUE(qel::Image(4, 3, 51));

  const InjectedFault fault(Resource::kAllocation, 0);
  EXPECT_EQ(qelCreateImage(4, 4, QEL_FORMAT_GRAY).width, 0);
}

TEST(GuardedMemory, DamageIsReportedByPositionAndTheBlockIsFreed) {
  const int64_t blocks = support::live_allocations();
  bool reported = false;
  {
    const support::LogCapture log;
    auto* payload = static_cast<uint8_t*>(qelMalloc(10));
    payload[10] = 7;
    payload[-1] = 9;
    qelFree(payload);
    reported =
        log.lines() == std::vector<LogLine>{{6, "LOG_DBG", "oqa memory overflow tail 2 to 7\n"},
                                            {6, "LOG_DBG", "oqa memory overflow head 32 to 9\n"}};
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(support::live_allocations(), blocks);
}

TEST(LogVoice, ALongLineReachesTheLogAndStandardOutputWhole) {
  const std::string file(300, 'f');
  char null_pointer[32];
  std::snprintf(null_pointer, sizeof null_pointer, "%p", static_cast<void*>(nullptr));
  const std::string line = file + " 12 ptr=" + null_pointer + "\n";
  std::vector<LogLine> logged;
  {
    const support::LogCapture log;
    testing::internal::CaptureStdout();
    qel::log_null_block(file.c_str(), 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    logged = log.lines();
  }
  EXPECT_EQ(logged, (std::vector<LogLine>{{6, "LOG_DBG", line}}));
}

TEST(GuardedMemory, ReallocationKeepsTheContentAndMovesTheGuard) {
  const support::LogCapture log;
  void* payload = std::memcpy(qelRealloc(nullptr, 4), "abc", 4);
  EXPECT_EQ(qelRealloc(payload, QEL_PAYLOAD_LIMIT), nullptr);
  payload = qelRealloc(payload, 1000);
  EXPECT_STREQ(static_cast<char*>(payload), "abc");
  std::memset(payload, 0, 1000);
  qelFree(payload);
  EXPECT_TRUE(log.lines().empty());

  EXPECT_EQ(qelMemContextAlloc(nullptr, UINT32_MAX), nullptr);
  EXPECT_TRUE(log.contains("Malloc Creat Error!\n"));
}

TEST(GuardedMemory, AContextOnlyNamesWhoAllocates) {
  const int64_t blocks = support::live_allocations();
  qelMemContext* context = qelMemContextCreate();
  ASSERT_NE(context, nullptr);
  void* payload = qelMemContextAlloc(context, 64);
  ASSERT_NE(payload, nullptr);
  qelMemContextFree(nullptr, payload);
  EXPECT_EQ(support::live_allocations(), blocks + 2);
  qelMemContextDestroy(context);
  qelMemContextFree(context, nullptr);
  qelFree(payload);
  EXPECT_EQ(support::live_allocations(), blocks);
  EXPECT_EQ(qelMemNoop(), 0);
}

TEST(MappedMemory, IsWritableToItsEnd) {
  void* pointer = qelMmapAlloc(4096);
  std::memset(pointer, 1, 4096);
  qelMmapFree(pointer);
  EXPECT_EQ(qelMmapAlloc(UINT32_MAX), nullptr);
}

}  // namespace

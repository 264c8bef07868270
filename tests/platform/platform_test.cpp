/*
 * Checks numeric conversions, both scalar and NEON, and the logging call. One table of awkward
 * values drives the scalar helpers and the lane instructions, so both must truncate, round and
 * saturate alike. Other tests cover the limits of further integer types, a multiplication followed
 * by a subtraction, and the route a log line takes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/log.h"
#include "platform/neon.h"
#include "platform/saturate.h"
#include "tests/support/log_capture.h"

namespace platform {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Conversion {
  float value;
  int32_t truncated, floored, rounded;
};

// Halves round away from zero. 0.49999997 catches rounding done by adding 0.5, as that float sum
// becomes 1, and 2147483520 is the largest float below 2^31.
constexpr Conversion kConversions[] = {
    {2.5f, 2, 2, 3},
    {-2.5f, -2, -3, -3},
    {0.49999997f, 0, 0, 0},
    {2147483520.f, 2147483520, 2147483520, 2147483520},
    {2147483648.f, INT32_MAX, INT32_MAX, INT32_MAX},
    {-3e9f, INT32_MIN, INT32_MIN, INT32_MIN},
    {kInfinity, INT32_MAX, INT32_MAX, INT32_MAX},
    {kNan, 0, 0, 0},
};

// Keeps the compiler from folding the conversion, so that the instruction is what is tested.
float opaque(float value) {
  const volatile float copy = value;
  return copy;
}

TEST(Conversions, ScalarsAndLanesSaturateAndMapNanToZero) {
  for (const Conversion& c : kConversions) {
    SCOPED_TRACE(c.value);
    const float value = opaque(c.value);
    EXPECT_EQ(trunc_to(value), c.truncated);
    EXPECT_EQ(trunc_to(double{value}), c.truncated);
    EXPECT_EQ(floor_to(value), c.floored);
    EXPECT_EQ(round_to(value), c.rounded);

    const float32x4_t lanes = vdupq_n_f32(value);
    EXPECT_EQ(vgetq_lane_s32(vcvtq_s32_f32(lanes), 0), c.truncated);
    EXPECT_EQ(vgetq_lane_s32(vcvtaq_s32_f32(lanes), 2), c.rounded);
  }
}

TEST(Conversions, SaturateAtTheLimitsOfTheTarget) {
  EXPECT_EQ(trunc_to<uint8_t>(opaque(300.f)), 255);
  EXPECT_EQ(trunc_to<uint32_t>(opaque(-1.5f)), 0u);
  EXPECT_EQ(trunc_to<uint32_t>(opaque(5e9f)), UINT32_MAX);
  EXPECT_EQ(trunc_to<int64_t>(opaque(1e30f)), INT64_MAX);
  EXPECT_EQ(saturate<int16_t>(40000u), INT16_MAX);
  EXPECT_EQ(saturate<uint8_t>(int64_t{-1}), 0);
}

TEST(Arithmetic, MultiplyAddsAreNotFused) {
  // The square is 1 + 2^-11 + 2^-24, and rounding to float drops the last term, so the difference
  // is 0. A fused operation would keep it and return 2^-24.
  const float x = opaque(1.f + 0x1p-12f);
  EXPECT_EQ(x * x - (1.f + 0x1p-11f), 0.f);
}

TEST(LogStandIn, FormatsToTheSinkOrToStandardError) {
  {
    // The capture takes lines while it lives, so its scope must end before standard error is
    // tested.
    const support::LogCapture log;
    __z_android_log_print(kLogInfo, "TAG", "%s %d", "face", 3);
    EXPECT_EQ(log.lines(), (std::vector<support::LogLine>{{4, "TAG", "face 3"}}));
  }
  testing::internal::CaptureStderr();
  __z_android_log_print(kLogError, "TAG", "lost\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "E/TAG: lost\n");
}

}  // namespace
}  // namespace platform

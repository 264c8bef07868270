/*
 * Measures motion, gray levels and gradients over whole 8-bit planes. The histogram and the
 * brightness check both work from a count of the 256 byte values, so their later steps cost the
 * same for any image size. Motion instead compares two frames pixel by pixel and updates the
 * caller's mask in place, so each frame should be passed once and in order. Gradients come from
 * tables shared by all calls.
 */
#include "outline/geometry/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

namespace outline {
namespace {

using ByteCounts = std::array<int64_t, 256>;

// Counts every `step`-th pixel of every `step`-th row.
ByteCounts count_bytes(const PlaneView& plane, int32_t step) {
  ByteCounts counts{};
  for (int32_t y = 0; y < plane.height; y += step) {
    for (int32_t x = 0; x < plane.width; x += step) ++counts[plane.row(y)[x]];
  }
  return counts;
}

// Mode 1 follows the mean in dark frames: a mean of 10 gives a threshold of 5, while 15 and above
// give 15.
int32_t change_threshold(int32_t mode, int64_t mean) {
  if (mode == 1) return mean > 14 ? 15 : static_cast<int32_t>(mean / 2);
  return mean > 200 ? 15 : 20;
}

// A pixel set to 255 falls by 20 a frame to 55, and then to 0 because 35 is too faint. It thus
// counts as moving in the frame of its change and the ten after it.
uint8_t faded(uint8_t mask) {
  constexpr int32_t kFade = 20;
  constexpr int32_t kFaintest = 50;
  return mask - kFade >= kFaintest ? mask - kFade : 0;
}

// Built on first use, so that they cost a program that never asks for them nothing.
struct GradientTables {
  static constexpr int32_t kMax = 255;

  // Angles are stored for dy >= 0 alone, so they run from 0 to 180 and fit an unsigned type.
  // Lengths reach 361, too much for a byte.
  GradientTables() {
    for (int32_t dy = 0; dy <= kMax; ++dy) {
      for (int32_t dx = -kMax; dx <= kMax; ++dx) {
        magnitude[std::abs(dx)][dy] = std::lround(std::hypot(dx, dy));
        angle[dy][dx + kMax] = std::lround(std::atan2(dy, dx) * 180 / std::numbers::pi);
      }
    }
  }

  uint16_t magnitude[kMax + 1][kMax + 1];
  uint16_t angle[kMax + 1][2 * kMax + 1];
};

}  // namespace

int32_t frame_motion_level(int32_t mode, const qelImage* previous, const qelImage* current,
                           qelImage* mask) {
  constexpr std::array kLevelShares = {0.01F, 0.05F, 0.2F};
  if (current->width < 1 || current->height < 1) return 0;
  const int64_t pixels = int64_t{current->width} * current->height;
  const uint8_t* now = current->data[0];
  const int32_t threshold =
      change_threshold(mode, std::accumulate(now, now + pixels, int64_t{0}) / pixels);

  int64_t moving = 0;
  for (int64_t i = 0; i < pixels; ++i) {
    uint8_t& recent = mask->data[0][i];
    recent = std::abs(now[i] - previous->data[0][i]) >= threshold ? 255 : faded(recent);
    moving += recent != 0;
  }
  const float share = static_cast<float>(moving) / static_cast<float>(pixels);
  // The level is the number of limits that the share has reached: 0.1 passes the first two and
  // gives 2.
  return static_cast<int32_t>(std::ranges::upper_bound(kLevelShares, share) - kLevelShares.begin());
}

void gray_histogram64(const uint8_t* data, int32_t width, int32_t height, int32_t stride,
                      float* histogram) {
  constexpr int32_t kBinWidth = 256 / kHistogramBins;
  const int64_t pixels = int64_t{width} * height;
  // A 1280 x 720 plane is read at step 4, which leaves 320 x 180 samples; exactly 640 x 480 still
  // uses step 2.
  const int32_t step = pixels > 640 * 480 ? 4 : pixels > 320 * 240 ? 2 : 1;
  const ByteCounts counts = count_bytes({data, width, height, stride}, step);
  // Dividing by the samples taken, not by the pixels, keeps the bins' sum at 1; the floor of 1
  // makes an empty plane all zeros.
  const int64_t samples = std::max<int64_t>(1, std::reduce(counts.begin(), counts.end()));
  for (int32_t bin = 0; bin < kHistogramBins; ++bin) {
    const int64_t* first = &counts[kBinWidth * bin];
    histogram[bin] =
        static_cast<float>(std::reduce(first, first + kBinWidth)) / static_cast<float>(samples);
  }
}

Brightness check_brightness(const uint8_t* data, int32_t width, int32_t height, int32_t stride) {
  constexpr int32_t kMidGray = 128;
  constexpr float kMaxOffset = 60;
  const ByteCounts counts = count_bytes({data, width, height, stride}, 1);
  const auto mean_of = [&](auto term) {
    double sum = 0;
    for (int32_t v = 0; v < std::ssize(counts); ++v) {
      sum += term(static_cast<float>(v - kMidGray)) * static_cast<double>(counts[v]);
    }
    return static_cast<float>(sum / width / height);
  };
  const float offset = mean_of([](float v) { return v; });
  const float spread = mean_of([offset](float v) { return std::abs(v - offset); });
  // Half the pixels at 200 and half at 220 give offset 82 and spread 10, hence too bright. The
  // negated test also sends the NaN of an empty plane to normal.
  if (!(std::abs(offset) >= spread)) return kBrightnessNormal;
  return offset > kMaxOffset ? kTooBright : offset < -kMaxOffset ? kTooDark : kBrightnessNormal;
}

void gradient_magnitude_orientation(const FoGrayPlane* source, FoGrayPlane16* magnitude,
                                    FoGrayPlane16* orientation) {
  static const GradientTables tables;
  for (int32_t y = 0; y < magnitude->height; ++y) {
    std::fill_n(magnitude->row(y), magnitude->width, 0);
    std::fill_n(orientation->row(y), orientation->width, 0);
  }
  for (int32_t y = 1; y < magnitude->height - 1; ++y) {
    for (int32_t x = 1; x < magnitude->width - 1; ++x) {
      const int32_t dx = source->row(y)[x + 1] - source->row(y)[x - 1];
      const int32_t dy = source->row(y + 1)[x] - source->row(y - 1)[x];
      const uint16_t angle = tables.angle[std::abs(dy)][dx + GradientTables::kMax];
      magnitude->row(y)[x] = tables.magnitude[std::abs(dx)][std::abs(dy)];
      // A negative dy mirrors the stored angle: dx = 3, dy = -4 looks up 53 and gives 307. An
      // angle that rounds to 0 stays 0, so that 360 never appears.
      orientation->row(y)[x] = angle == 0 || dy >= 0 ? angle : 360 - angle;
    }
  }
}

}  // namespace outline

// The shapes that are part of the landmark steps' definition, in pixels of the 200 x 200 working
// frame. The trained tables were fitted around them, so neither can change without the other.
#pragma once

#include <array>
#include <cstdint>

#include "outline/geometry/layout.h"
#include "outline/geometry/orientation.h"
#include "outline/geometry/points.h"
#include "outline/sdm/sdm_work.h"

namespace outline {

using Shape41 = std::array<FoPointF, kLayoutShape41>;
using Shape51 = std::array<FoPointF, kLayoutShape51>;
using Shape103 = std::array<FoPointF, kLayoutResult>;

// The mean face. Crops around a known shape are placed by fitting it to this one.
inline constexpr Shape41 init_shape = {{
    {46.5563f, 68.7490f},  {47.1926f, 92.8723f},   {52.5189f, 116.6520f},  {65.1880f, 136.1310f},
    {95.1461f, 152.1970f}, {125.0820f, 136.1330f}, {137.7450f, 116.6620f}, {143.0750f, 92.8836f},
    {143.7170f, 68.7606f}, {58.8698f, 61.1294f},   {75.6666f, 54.8517f},   {86.3083f, 61.0725f},
    {69.3773f, 59.7782f},  {104.0160f, 61.0765f},  {114.6540f, 54.8599f},  {131.4380f, 61.1404f},
    {120.9400f, 59.7878f}, {66.5879f, 71.7477f},   {74.6198f, 68.3768f},   {82.6857f, 72.8061f},
    {74.3657f, 74.2773f},  {107.6280f, 72.8098f},  {115.6940f, 68.3834f},  {123.7200f, 71.7569f},
    {115.9460f, 74.2835f}, {89.5718f, 70.8205f},   {86.8076f, 90.8024f},   {81.8383f, 96.7308f},
    {85.1554f, 102.4790f}, {92.5429f, 103.2930f},  {97.7749f, 103.2940f},  {105.1570f, 102.4820f},
    {108.4730f, 96.7354f}, {103.5100f, 90.8060f},  {100.7450f, 70.8228f},  {78.4644f, 119.0520f},
    {95.1567f, 113.9570f}, {111.8330f, 119.0560f}, {95.1534f, 129.2090f},  {95.1555f, 118.1720f},
    {95.1535f, 122.4730f},
}};

// The mean face as it lies in a frame of each FoOrientation, at index code - 1.
inline constexpr std::array<Shape41, 4> oriented_mean_shapes = [] {
  std::array<Shape41, 4> shapes{};
  for (int32_t i = 0; i < kLayoutShape41; ++i) {
    const auto [x, y] = init_shape[i];
    shapes[kUpright - 1][i] = {x, y};
    shapes[kTurnClockwise - 1][i] = {y, kFrameSide - x};
    shapes[kTurnCounterClockwise - 1][i] = {kFrameSide - y, x};
    shapes[kTurnHalf - 1][i] = {kFrameSide - x, kFrameSide - y};
  }
  return shapes;
}();

// Starts the fit in the crop of a caller's rectangle.
inline constexpr Shape41 fit_mean_shape41 = {{
    {50.40f, 65.87f},  {51.14f, 90.41f},   {57.06f, 114.52f},  {69.88f, 133.81f},
    {99.48f, 150.25f}, {129.41f, 134.42f}, {142.63f, 115.41f}, {149.05f, 91.43f},
    {150.30f, 66.91f}, {62.46f, 58.05f},   {80.32f, 52.67f},   {91.30f, 59.31f},
    {73.48f, 57.70f},  {109.55f, 59.49f},  {120.67f, 53.08f},  {138.41f, 58.83f},
    {127.40f, 58.26f}, {70.50f, 69.78f},   {79.06f, 66.86f},   {87.48f, 71.55f},
    {78.61f, 72.95f},  {113.11f, 71.81f},  {121.63f, 67.30f},  {130.13f, 70.39f},
    {121.95f, 73.39f}, {94.41f, 69.85f},   {91.45f, 91.13f},   {86.16f, 97.06f},
    {89.46f, 102.70f}, {97.07f, 103.90f},  {102.85f, 103.96f}, {110.48f, 102.92f},
    {113.90f, 97.35f}, {108.74f, 91.30f},  {106.21f, 69.97f},  {82.97f, 118.68f},
    {99.85f, 114.63f}, {116.63f, 119.03f}, {99.70f, 129.00f},  {99.81f, 118.92f},
    {99.77f, 122.08f},
}};

// Starts the fit in a face that normface has aligned.
inline constexpr Shape41 normface_start_shape = {{
    {48.16f, 71.69f},   {49.67f, 97.24f},   {56.83f, 122.03f},  {70.51f, 141.70f},
    {102.04f, 158.01f}, {133.37f, 140.61f}, {146.51f, 120.35f}, {152.68f, 95.32f},
    {153.30f, 69.92f},  {59.76f, 63.91f},   {78.96f, 58.18f},   {90.83f, 65.05f},
    {71.74f, 63.75f},   {110.27f, 64.69f},  {122.07f, 57.51f},  {141.13f, 62.73f},
    {129.44f, 62.88f},  {68.91f, 76.11f},   {77.94f, 73.29f},   {86.87f, 77.72f},
    {77.62f, 79.48f},   {114.53f, 77.36f},  {123.41f, 72.67f},  {132.40f, 75.24f},
    {123.96f, 78.82f},  {94.10f, 75.94f},   {91.42f, 98.31f},   {86.30f, 104.80f},
    {90.00f, 110.41f},  {98.21f, 111.32f},  {104.23f, 111.21f}, {112.39f, 110.08f},
    {115.92f, 104.38f}, {110.49f, 98.07f},  {107.13f, 75.75f},  {83.94f, 126.74f},
    {101.42f, 122.39f}, {119.16f, 126.17f}, {101.69f, 136.76f}, {101.50f, 126.91f},
    {101.55f, 129.53f},
}};

// Starts capture's second fit of a lowered head.
inline constexpr Shape41 pitch_down_mean_shape = {{
    {47.69f, 65.25f},   {50.39f, 88.31f},   {59.00f, 109.94f},  {70.69f, 124.99f},
    {94.57f, 140.18f},  {119.29f, 125.48f}, {131.54f, 110.56f}, {140.57f, 89.17f},
    {143.77f, 66.50f},  {55.38f, 58.70f},   {74.46f, 56.66f},   {85.63f, 63.51f},
    {66.93f, 61.00f},   {105.91f, 63.74f},  {117.31f, 57.24f},  {136.08f, 59.92f},
    {124.65f, 61.79f},  {63.92f, 71.01f},   {73.18f, 69.77f},   {82.05f, 74.63f},
    {72.23f, 75.86f},   {108.94f, 75.09f},  {118.01f, 70.46f},  {127.18f, 71.93f},
    {118.89f, 76.53f},  {89.31f, 73.68f},   {86.34f, 96.68f},   {81.44f, 101.39f},
    {84.37f, 106.03f},  {91.61f, 108.58f},  {98.38f, 108.66f},  {105.70f, 106.33f},
    {108.71f, 101.73f}, {103.92f, 97.05f},  {101.67f, 73.88f},  {78.36f, 116.24f},
    {94.91f, 117.60f},  {111.55f, 116.69f}, {94.80f, 127.42f},  {94.88f, 120.47f},
    {94.86f, 121.42f},
}};

// Replaces a result of the 51-point network that has collapsed.
inline constexpr Shape51 mean_shape51 = {{
    {45.20f, 65.47f},   {45.12f, 79.25f},   {45.94f, 92.91f},   {48.20f, 106.60f},
    {52.08f, 119.84f},  {58.21f, 131.77f},  {66.44f, 141.82f},  {75.97f, 150.30f},
    {86.96f, 156.89f},  {100.00f, 159.27f}, {113.04f, 156.89f}, {124.03f, 150.30f},
    {133.56f, 141.82f}, {141.79f, 131.77f}, {147.92f, 119.84f}, {151.80f, 106.60f},
    {154.06f, 92.91f},  {154.88f, 79.25f},  {154.80f, 65.47f},  {62.46f, 58.05f},
    {80.32f, 52.67f},   {91.30f, 59.31f},   {73.48f, 57.70f},   {109.55f, 59.49f},
    {120.67f, 53.08f},  {138.41f, 58.83f},  {127.40f, 58.26f},  {70.50f, 69.78f},
    {79.06f, 66.86f},   {87.48f, 71.55f},   {78.61f, 72.95f},   {113.11f, 71.81f},
    {121.63f, 67.30f},  {130.13f, 70.39f},  {121.95f, 73.39f},  {94.41f, 69.85f},
    {91.45f, 91.13f},   {86.16f, 97.06f},   {89.46f, 102.70f},  {97.07f, 103.90f},
    {102.85f, 103.96f}, {110.48f, 102.92f}, {113.90f, 97.35f},  {108.74f, 91.30f},
    {106.21f, 69.97f},  {82.97f, 118.68f},  {99.85f, 114.63f},  {116.63f, 119.03f},
    {99.70f, 129.00f},  {99.81f, 118.92f},  {99.77f, 122.08f},
}};

// Contour points are described a little inside the face, where less background shows.
inline constexpr std::array<FoPointF, shape41::kContour.count> contour_sample_offsets = {
    {{3, 0}, {3, 0}, {3, 0}, {2, -2}, {0, -5}, {-2, -2}, {-3, 0}, {-3, 0}, {-3, 0}}};

// The points of the core shape that make the 29-point layout.
inline constexpr std::array<int32_t, kLayoutShape29> pose_subset29 = {
    0,  2,  4,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 25, 29, 30, 34, 35, 36, 37, 38};

}  // namespace outline

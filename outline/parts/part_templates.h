// The shapes that are part of the part steps' definition, in pixels of the 200 x 200 patch. The
// trained tables and networks were fitted around them, so neither can change without the other.
#pragma once

#include <array>

#include "outline/parts/part_layout.h"
#include "outline/parts/part_networks.h"
#include "outline/parts/part_tables.h"

namespace outline {

// clang-format off

// The ends of an eyebrow, and a point of each edge: left, top, right, bottom.
inline constexpr PerSide<Points<4>> eyebrow_templates = {
    {{{50.8541f, 112.554f}, {111.63f, 89.9816f}, {150.535f, 111.85f}, {89.3972f, 107.574f}}},
    {{{48.465f, 111.85f}, {87.37f, 89.9816f}, {148.1459f, 112.554f}, {109.6028f, 107.574f}}},
};

inline constexpr EyebrowPoints kEyebrowStartPre = {{
    {51.0958f, 111.5687f}, {66.4775f, 95.8957f}, {88.0069f, 89.8033f}, {111.9947f, 90.5524f},
    {134.2821f, 95.9287f}, {149.8541f, 110.8884f}, {129.8745f, 111.1733f}, {109.9277f, 109.5293f},
    {89.4723f, 108.9493f}, {70.0760f, 110.1846f},
}};

inline constexpr EyebrowPoints eyebrow_mean_shape = {{
    {50.85f, 112.55f}, {66.60f, 95.16f}, {87.95f, 88.81f}, {111.63f, 89.98f}, {133.92f, 95.69f},
    {150.54f, 111.85f}, {129.81f, 111.94f}, {109.72f, 108.86f}, {89.40f, 107.57f}, {70.19f, 109.60f},
}};

// The corners of an eye and the middles of its lids: for preview and the classifier, for capture's
// regression, and for capture's networks.
inline constexpr Points<4> eye_template =
    {{{42.06961f, 105.6412f}, {100.9404f, 81.42702f}, {160.0896f, 112.5892f}, {99.27721f, 122.8456f}}};

inline constexpr PerSide<Points<4>> eye_reference_quads = {
    {{{71.03f, 102.82f}, {100.47f, 90.71f}, {130.04f, 106.29f}, {99.64f, 111.42f}}},
    {{{70.95f, 106.29f}, {100.53f, 90.71f}, {129.97f, 102.82f}, {101.36f, 111.42f}}},
};

inline constexpr PerSide<Points<4>> eye_net_reference_quads = {
    {{{42.07f, 105.64f}, {100.94f, 71.43f}, {160.09f, 112.59f}, {99.28f, 132.85f}}},
    {{{39.91f, 112.59f}, {99.06f, 71.43f}, {157.93f, 105.64f}, {100.72f, 132.85f}}},
};

inline constexpr EyePoints kEyeStartPre = {{
    {44.4400f, 104.7111f}, {59.2377f, 92.5866f}, {78.9965f, 85.2958f}, {101.7532f, 83.4682f},
    {124.0851f, 87.9268f}, {142.8473f, 97.3725f}, {156.2599f, 111.0817f}, {139.2958f, 117.8968f},
    {120.4730f, 122.2360f}, {99.9248f, 123.2413f}, {79.4030f, 119.8922f}, {60.9469f, 113.4052f},
    {75.6838f, 101.9965f}, {101.3385f, 99.4916f}, {125.6678f, 104.8422f},
}};

inline constexpr EyePoints eye_mean_shape = {{
    {73.03f, 99.82f}, {81.20f, 93.05f}, {91.00f, 89.16f}, {102.47f, 87.71f}, {114.37f, 89.70f},
    {124.27f, 94.81f}, {132.04f, 103.29f}, {122.37f, 105.89f}, {112.44f, 107.64f}, {101.64f, 108.42f},
    {90.90f, 107.34f}, {81.50f, 104.52f}, {90.95f, 98.25f}, {102.05f, 98.07f}, {113.40f, 98.67f},
}};

// From the inner ends of the left eyebrow and eye, around the nose, to those on the right.
inline constexpr Points<14> nose_reference = {{
    {70.76f, 35.80f}, {82.36f, 65.37f}, {60.51f, 70.95f}, {75.73f, 123.98f}, {58.87f, 139.89f},
    {64.15f, 160.49f}, {91.22f, 166.02f}, {108.78f, 166.02f}, {135.85f, 160.49f}, {141.13f, 139.89f},
    {124.27f, 123.98f}, {139.49f, 70.95f}, {117.64f, 65.37f}, {129.24f, 35.80f},
}};

inline constexpr NosePoints kNoseStartPre = {{
    {73.31f, 35.91f}, {82.56f, 65.97f}, {61.74f, 71.32f}, {81.31f, 95.71f}, {73.88f, 125.12f},
    {59.14f, 142.27f}, {68.36f, 158.25f}, {91.21f, 160.12f}, {107.01f, 160.35f}, {129.91f, 159.16f},
    {139.59f, 143.46f}, {125.37f, 125.88f}, {118.81f, 96.26f}, {139.08f, 72.46f}, {118.44f, 66.50f},
    {128.57f, 36.72f}, {100.92f, 38.03f}, {99.46f, 136.53f},
}};

// The corners of the mouth and the middles of its outer edges, by LipsNetwork. Preview's are in
// pixels of the 112 x 112 crop.
inline constexpr std::array<Points<4>, kLipsNetworkCount> lips_net_templates = {{
    {{{25.4394f, 50.6513f}, {56.0f, 20.534f}, {86.5606f, 50.6513f}, {56.0f, 91.0093f}}},
    {{{26.1972f, 45.825f}, {55.591f, 32.0278f}, {86.0318f, 45.2081f}, {55.4277f, 83.0113f}}},
    {{{28.9307f, 51.9689f}, {45.1502f, 31.2645f}, {82.2716f, 51.6619f}, {46.8576f, 79.2883f}}},
    {{{29.8415f, 52.2797f}, {67.0645f, 31.2577f}, {82.9843f, 51.7823f}, {64.9734f, 79.3073f}}},
}};

inline constexpr std::array<Points<4>, kLipsNetworkCount> lips_net_reference_quads = {{
    {{{45.43f, 90.45f}, {100.00f, 36.67f}, {154.57f, 90.45f}, {100.00f, 162.52f}}},
    {{{46.78f, 81.83f}, {99.27f, 57.19f}, {153.63f, 80.73f}, {98.98f, 148.23f}}},
    {{{51.66f, 92.80f}, {80.63f, 55.83f}, {146.91f, 92.25f}, {83.67f, 141.59f}}},
    {{{53.29f, 93.36f}, {119.76f, 55.82f}, {148.19f, 92.47f}, {116.02f, 141.62f}}},
}};

inline constexpr LipsReference lips_reference_pre = {{
    {64.1541f, 62.9964f}, {91.2221f, 68.5207f}, {108.7778f, 68.5207f}, {135.8453f, 62.9964f},
    {45.4274f, 113.041f}, {100.0001f, 99.6678f}, {154.5725f, 113.041f}, {100.0001f, 145.5165f},
    {100.0001f, 112.6143f}, {100.0001f, 124.9047f},
}};

inline constexpr LipsReference kLipsReferenceFrontal = {{
    {64.2f, 63.0f}, {91.2f, 68.5f}, {108.8f, 68.5f}, {135.8f, 63.0f}, {45.4f, 113.0f},
    {100.0f, 99.7f}, {154.6f, 113.0f}, {100.0f, 145.5f}, {100.0f, 112.6f}, {100.0f, 124.9f},
}};

inline constexpr LipsReference kLipsReferenceYawPositive = {{
    {84.9f, 64.7f}, {117.5f, 67.1f}, {132.5f, 67.0f}, {147.5f, 60.8f}, {53.3f, 116.4f},
    {119.8f, 98.8f}, {148.2f, 115.5f}, {116.0f, 144.6f}, {117.9f, 111.7f}, {116.0f, 124.8f},
}};

inline constexpr LipPoints lips_closed_shape = {{
    {44.9f, 112.5f}, {65.9f, 109.9f}, {88.3f, 106.4f}, {100.0f, 110.1f}, {111.7f, 106.4f},
    {134.1f, 109.9f}, {155.1f, 112.5f}, {139.1f, 120.1f}, {121.4f, 124.9f}, {100.0f, 126.7f},
    {78.6f, 124.9f}, {60.9f, 120.1f}, {46.7f, 112.8f}, {72.5f, 114.7f}, {100.0f, 116.9f},
    {127.5f, 114.7f}, {153.3f, 112.8f}, {127.5f, 115.0f}, {100.0f, 117.2f}, {72.5f, 115.0f},
}};

// clang-format on

}  // namespace outline

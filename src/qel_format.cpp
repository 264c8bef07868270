/*
 * Holds one constant table with the memory layout of each known format, and looks rows up by
 * format code. The chroma constants describe the later planes relative to the first, so that
 * qelCreateImage can work out sizes without a case for each format.
 */
#include "src/qel_format.h"

namespace qel {
namespace {

// The divisors and the multiple are 1 rather than 0 because qelCreateImage divides by them even
// when there is no chroma.
constexpr ChromaPlanes kNone{.count = 0, .pitch_divisor = 1, .row_divisor = 1, .width_multiple = 1};
constexpr ChromaPlanes kPlanar444{2, 1, 1, 1};
// A 4x2 image of one-byte samples has 8 bytes in the first plane and two chroma planes of pitch 2
// and one row: 12 bytes.
constexpr ChromaPlanes kPlanar420{2, 2, 2, 2};
constexpr ChromaPlanes kPairs422{1, 1, 1, 2};
// A pair covers two columns, so the pitch is not divided: 4x2 has one chroma row of 4 bytes. With
// two-byte samples the first pitch is 8 and the chroma pitch follows it.
constexpr ChromaPlanes kPairs420{1, 1, 2, 2};

// clang-format off
constexpr FormatLayout kFormats[] = {
    // format           channels  bytes  chroma   create  copy
    {QEL_FORMAT_BGR,          3,  1,  kNone,      true,   true},
    {2,                       3,  1,  kNone,      true,   true},
    {4,                       4,  1,  kNone,      true,   false},
    {6,                       4,  1,  kNone,      true,   false},
    {QEL_FORMAT_BGRX,         4,  1,  kNone,      true,   false},
    {QEL_FORMAT_YUV420P,      1,  1,  kPlanar420, true,   false},
    {QEL_FORMAT_GRAY,         1,  1,  kNone,      true,   true},
    {10,                      1,  2,  kPairs420,  true,   false},
    {11,                      1,  2,  kPairs420,  true,   false},
    {QEL_FORMAT_NV12,         1,  1,  kPairs420,  true,   false},
    {QEL_FORMAT_NV21,         1,  1,  kPairs420,  true,   true},
    {QEL_FORMAT_YUV444P,      1,  1,  kPlanar444, true,   true},
    {QEL_FORMAT_YV12,         1,  1,  kPlanar420, true,   false},
    {21,                      1,  4,  kNone,      true,   true},
    {QEL_FORMAT_S16,          1,  2,  kNone,      true,   true},
    {23,                      1,  4,  kNone,      true,   true},
    {QEL_FORMAT_U16,          1,  2,  kNone,      true,   true},
    {25,                      1,  4,  kNone,      true,   true},
    {26,                      1,  8,  kNone,      true,   true},
    {33,                      3,  1,  kNone,      true,   true},
    {34,                      1,  1,  kPlanar444, true,   false},
    {35,                      1,  1,  kPlanar444, true,   true},
    {QEL_FORMAT_TWO_CHANNELS, 2,  1,  kNone,      false,  true},
    {44,                      2,  1,  kNone,      true,   false},
    {50,                      1,  1,  kPairs422,  true,   false},
    {51,                      1,  1,  kPairs422,  true,   false},
};
// clang-format on

}  // namespace

// The result points into the constant table and stays valid. A row that is found may still be
// barred from creating or copying, so callers have to test the flag for their purpose.
const FormatLayout* find_format(uint32_t format) {
  for (const FormatLayout& layout : kFormats) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

}  // namespace qel

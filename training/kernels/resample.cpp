// Bilinear sampling of a photo through a smooth warp, for training/networks/crops.py. With a
// general routine this takes longer than a small network's whole backward pass.
#include <algorithm>
#include <cstring>
#include <utility>

#include "training/kernels/batch.h"

#ifdef __AVX512F__
#include <immintrin.h>
#endif

namespace kernels {
namespace {

enum class Border : int { kReflect, kReplicate, kBlack };

Ints gather(const uint8_t* bytes, Ints offsets) {
#ifdef __AVX512F__
  return reinterpret_cast<Ints>(_mm512_mask_i32gather_epi32(
      _mm512_setzero_si512(), 0xFFFF, reinterpret_cast<__m512i>(offsets), bytes, 1));
#else
  Ints words{};
  for (int lane = 0; lane < kLanes; ++lane) {
    int32_t word = 0;
    std::memcpy(&word, bytes + offsets[lane], sizeof word);
    words[lane] = word;
  }
  return words;
#endif
}

// Brings a coordinate into [0, size - 1), so that its next pixel exists.
Floats inside(Floats position, int size, Border border) {
  const float last = static_cast<float>(size) - 1.01F;
  if (border == Border::kReflect) {
    position = position < 0 ? -position : position;
    position = position > last ? 2 * last - position : position;
  }
  position = position > 0 ? position : 0;
  return position < last ? position : last;
}

// One B, G, R pixel to a lane, in its low three bytes.
Ints sample(const uint8_t* photo, int height, int width, Floats x, Floats y, Border border) {
  const Floats inner_x = inside(x, width, border);
  const Floats inner_y = inside(y, height, border);
  const Ints column = __builtin_convertvector(inner_x, Ints);
  const Ints row = __builtin_convertvector(inner_y, Ints);
  const Floats right = inner_x - __builtin_convertvector(column, Floats);
  const Floats down = inner_y - __builtin_convertvector(row, Floats);
  // A right-hand pixel is read from one byte early, so that no read passes the photo's end.
  const Ints upper = (row * width + column) * 3;
  const Ints lower = upper + width * 3;
  const Ints corners[4] = {gather(photo, upper), gather(photo, upper + 2) >> 8,
                           gather(photo, lower), gather(photo, lower + 2) >> 8};
  Ints pixels{};
  for (int shift = 0; shift < 24; shift += 8) {
    const auto at = [&](int i) {
      return __builtin_convertvector((corners[i] >> shift) & 0xFF, Floats);
    };
    const Floats top = at(0) + right * (at(1) - at(0));
    const Floats bottom = at(2) + right * (at(3) - at(2));
    pixels |= __builtin_convertvector(top + down * (bottom - top) + 0.5F, Ints) << shift;
  }
  if (border != Border::kBlack) return pixels;
  const Floats moved = (x - inner_x) * (x - inner_x) + (y - inner_y) * (y - inner_y);
  return moved > 0.25F ? 0 : pixels;
}

// The pixels along one axis that the affine part of its warp reaches.
std::pair<int, int> reach(const float* warp, int terms, int size) {
  const float low = warp[0] + std::min(warp[1], 0.0F) + std::min(warp[terms], 0.0F);
  const float high = warp[0] + std::max(warp[1], 0.0F) + std::max(warp[terms], 0.0F);
  const auto pixel = [size](float at) {
    return static_cast<int>(std::clamp(at, 0.0F, static_cast<float>(size)));
  };
  return {pixel(low), pixel(high)};
}

// A photo is never in the cache, and gathers would wait for its lines one by one.
[[gnu::always_inline]] inline void prefetch(const uint8_t* photo, int height, int width,
                                            const float* warp, int terms) {
  constexpr int kLine = 64;
  const auto [left, right] = reach(warp, terms, width);
  const auto [top, bottom] = reach(warp + terms * terms, terms, height);
  for (int row = top; row < bottom; ++row)
    for (int byte = 3 * left; byte < 3 * right + kLine; byte += kLine)
      __builtin_prefetch(photo + 3 * row * width + byte);
}

}  // namespace

// Fills the `side` x `side` image `out`. Pixel (column c, row r) is read at the x and y given by
// the sum of warp[axis][i][j] * basis[i][r] * basis[j][c]. Each of the `terms` rows of `basis` is
// padded to a multiple of 16 values; the first two are 1 and a ramp from 0 to 1.
extern "C" void resample(const uint8_t* photo, int height, int width, const float* warp,
                         const float* basis, int terms, int side, Border border, uint8_t* out) {
  constexpr int kMaxTerms = 8;
  const int pitch = (side + kLanes - 1) / kLanes * kLanes;
  prefetch(photo, height, width, warp, terms);
  for (int row = 0; row < side; ++row) {
    float along[2][kMaxTerms] = {};
    for (int axis = 0; axis < 2; ++axis)
      for (int i = 0; i < terms; ++i)
        for (int j = 0; j < terms; ++j)
          along[axis][j] += warp[(axis * terms + i) * terms + j] * basis[i * pitch + row];
    for (int column = 0; column < side; column += kLanes) {
      Floats x{};
      Floats y{};
      for (int j = 0; j < terms; ++j) {
        Floats term;
        std::memcpy(&term, basis + j * pitch + column, sizeof term);
        x += along[0][j] * term;
        y += along[1][j] * term;
      }
      using Bytes = uint8_t __attribute__((vector_size(sizeof(Ints))));
      const auto padded = reinterpret_cast<Bytes>(sample(photo, height, width, x, y, border));
      uint8_t packed[3 * kLanes];
      for (int i = 0; i < 3 * kLanes; ++i) packed[i] = padded[i / 3 * 4 + i % 3];
      uint8_t* target = out + 3 * (row * side + column);
      if (column + kLanes <= side) {
        std::memcpy(target, packed, sizeof packed);
      } else {
        std::copy_n(packed, 3 * (side - column), target);
      }
    }
  }
}

}  // namespace kernels

/*
 * Computes max pooling over a range of output rows, either the values alone or the values with the
 * position of each maximum. The first path picks the widest vector that one output pixel fills,
 * walks each output row in runs of columns that share a tap count, and pools a run one group of
 * channels at a time. The second path is a scalar loop over single elements. Both take the tap
 * ranges from the window axes and write just the output rows of their range, so disjoint ranges
 * can run side by side.
 */
#include "mrax/mrax_pooling.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/neon.h"

namespace MRAX {
namespace {

// The first kBytes bytes of a vector, holding elements of type T.
template <typename T, int kBytes>
struct Lanes {
  static constexpr int32_t kCount = kBytes / sizeof(T);

  static uint8x16_t load(const T* source) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(source);
    if constexpr (kBytes == 16) {
      return vld1q_u8(bytes);
    } else if constexpr (kBytes == 8) {
      return vcombine_u8(vld1_u8(bytes), vdup_n_u8(0));
    } else {
      // Going through a zeroed word serves 4 bytes as well as a lone uint8, whose three neighbours
      // stay 0, and reads nothing beyond the requested bytes.
      uint32_t word = 0;
      std::memcpy(&word, bytes, kBytes);
      return vreinterpretq_u8_u32(vdupq_n_u32(word));
    }
  }

  static void store(T* target, uint8x16_t value) { std::memcpy(target, &value, kBytes); }

  // The start value of every maximum, and so the result of a window without taps. For floats it is
  // the lowest finite number, hence a window of nothing but minus infinity gives that number too.
  static uint8x16_t lowest() {
    if constexpr (std::is_same_v<T, float>) {
      return vreinterpretq_u8_f32(vdupq_n_f32(std::numeric_limits<float>::lowest()));
    } else {
      return vdupq_n_u8(0);
    }
  }

  static uint8x16_t max(uint8x16_t a, uint8x16_t b) {
    if constexpr (std::is_same_v<T, float>) {
      return vreinterpretq_u8_f32(vmaxq_f32(vreinterpretq_f32_u8(a), vreinterpretq_f32_u8(b)));
    } else {
      return vmaxq_u8(a, b);
    }
  }
};

// Pools `pixels` neighbouring outputs of one row, each over rows x columns taps. The tap counts are
// integral constants for the common windows, which then unroll.
template <typename L, typename T>
void pool_run(const MaxPoolRows<T>& item, const T* input, T* output, int32_t pixels, auto rows,
              auto columns) {
  const ptrdiff_t pixel = item.input_channels;
  const ptrdiff_t row = pixel * item.windows.columns.input;
  const ptrdiff_t step = pixel * item.windows.columns.stride;
  const int32_t channels = item.output_channels;
  // Needs at least L::kCount channels, or the last start would be negative; max_pool_rows chooses
  // L accordingly. With 20 uint8 channels and 16 lanes the starts are 0 and 4, and channels 4 to
  // 15 are written twice with equal values.
  for (int32_t next = 0; next < channels; next += L::kCount) {
    // The last vector overlaps the one before it in place of a scalar tail.
    const int32_t channel = std::min(next, channels - L::kCount);
    for (ptrdiff_t p = 0; p < pixels; ++p) {
      const T* window = input + channel + p * step;
      uint8x16_t best = L::lowest();
      for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
          best = L::max(best, L::load(window + y * row + x * pixel));
        }
      }
      L::store(output + channel + p * channels, best);
    }
  }
}

template <typename L, typename T>
void pool_rows(const MaxPoolRows<T>& item, int32_t first_row, int32_t end_row) {
  constexpr std::integral_constant<int32_t, 2> kTwo;
  constexpr std::integral_constant<int32_t, 3> kThree;
  const WindowAxis& columns = item.windows.columns;
  for (int32_t y = first_row; y < end_row; ++y) {
    const WindowTaps rows = item.windows.rows.taps(y);
    // pool_run moves on by one stride per output from the run's first window, so the outputs of a
    // run must have the same tap count.
    columns.for_each_run([&](const WindowRun& run) {
      const T* input = item.input + (ptrdiff_t{rows.source} * columns.input + run.taps.source) *
                                        item.input_channels;
      T* output = item.output + (ptrdiff_t{y} * columns.output + run.first) * item.output_channels;
      if (rows.count == 2 && run.taps.count == 2) {
        pool_run<L>(item, input, output, run.count, kTwo, kTwo);
      } else if (rows.count == 3 && run.taps.count == 3) {
        pool_run<L>(item, input, output, run.count, kThree, kThree);
      } else {
        pool_run<L>(item, input, output, run.count, rows.count, run.taps.count);
      }
    });
  }
}

// Picks the vector width by the bytes of one output pixel, so that no load or store leaves the
// pixel. For example, 3 float channels are 12 bytes and use 8-byte vectors starting at channels 0
// and 1, while 3 uint8 channels go one byte at a time.
template <typename T>
void max_pool_rows(const MaxPoolRows<T>& item, int32_t first_row, int32_t end_row) {
  const size_t bytes = item.output_channels * sizeof(T);
  if (bytes >= 16) return pool_rows<Lanes<T, 16>>(item, first_row, end_row);
  if (bytes >= 8) return pool_rows<Lanes<T, 8>>(item, first_row, end_row);
  if (bytes >= 4) return pool_rows<Lanes<T, 4>>(item, first_row, end_row);
  pool_rows<Lanes<T, sizeof(T)>>(item, first_row, end_row);
}

template <typename T>
void arg_max_pool_rows(const MaxPoolRows<T>& item, int32_t first_row, int32_t end_row) {
  const WindowAxis& axis = item.windows.columns;
  ptrdiff_t target = ptrdiff_t{first_row} * axis.output * item.output_channels;
  for (int32_t row = first_row; row < end_row; ++row) {
    const WindowTaps rows = item.windows.rows.taps(row);
    for (int32_t column = 0; column < axis.output; ++column) {
      const WindowTaps columns = axis.taps(column);
      for (int32_t c = 0; c < item.output_channels; ++c, ++target) {
        T best = std::numeric_limits<T>::lowest();
        // Code 0 is an ordinary value, so the first code counts even when it equals `best`.
        bool take = std::is_integral_v<T>;
        for (int32_t y = rows.source; y < rows.source + rows.count; ++y) {
          for (int32_t x = columns.source; x < columns.source + columns.count; ++x) {
            // The offset counts elements from the start of the batch item: with 4 columns and 3
            // channels, y = 1, x = 2, c = 1 gives (1 * 4 + 2) * 3 + 1 = 19. The strict comparison
            // below keeps the first of equal maxima.
            const int32_t source = (y * axis.input + x) * item.input_channels + c;
            if (take || item.input[source] > best) {
              best = item.input[source];
              item.index[target] = static_cast<float>(source);
            }
            take = false;
          }
        }
        item.output[target] = best;
      }
    }
  }
}

}  // namespace

template <typename T>
void MaxPoolRows<T>::operator()(TaskRange rows) const {
  if (index != nullptr) return arg_max_pool_rows(*this, rows.begin, rows.end);
  max_pool_rows(*this, rows.begin, rows.end);
}

// The call operator is defined in this source, so each element type needs an instantiation here.
// Lanes treats everything but float as uint8; another type needs its own lowest() and max() first.
template struct MaxPoolRows<uint8_t>;
template struct MaxPoolRows<float>;

}  // namespace MRAX

/*
 * Multiplies rows of i16 weights by feature vectors of i16 or i32 in NEON lanes. The matrix
 * functions go through multiply_matrix(), which hands rows to multiply_rows() four at a time and
 * then singly, while overloads of add_products() deal with the feature type. The score functions
 * go through linear_score(), which adds in 64 bits instead of wrapping in 32.
 */
#include "outline/sdm/regression.h"

#include <cstddef>

#include "platform/neon.h"

namespace outline {
namespace {

constexpr int32_t kLanes = 8;

// Each adds the products of eight columns to four wrapping sums.
int32x4_t add_products(int32x4_t sums, int16x8_t weights, const int16_t* vector) {
  const int16x8_t values = vld1q_s16(vector);
  sums = vmlal_s16(sums, vget_low_s16(weights), vget_low_s16(values));
  return vmlal_high_s16(sums, weights, values);
}

// In unsigned lanes, whose wrap is defined on every machine.
int32x4_t add_products(int32x4_t sums, int16x8_t weights, const int32_t* vector) {
  const auto bits = [](int32x4_t lanes) { return vreinterpretq_u32_s32(lanes); };
  // The low 32 bits of a product are the same for signed and unsigned factors, so the casts do not
  // change the result.
  const uint32x4_t low =
      vmlaq_u32(bits(sums), bits(vmovl_s16(vget_low_s16(weights))), bits(vld1q_s32(vector)));
  return vreinterpretq_s32_u32(
      vmlaq_u32(low, bits(vmovl_high_s16(weights)), bits(vld1q_s32(vector + 4))));
}

// Several rows at once share the loads of the vector.
template <int kRows, typename Value>
void multiply_rows(const int16_t* matrix, const Value* vector, int32_t* out, ptrdiff_t columns) {
  constexpr int32_t kBlock = 4 * kLanes;
  int32x4_t sums[kRows] = {};
  ptrdiff_t column = 0;
  // Columns go 32 at a time, then 8, then singly, so nothing past the row is read: 73 columns are
  // 64 + 8 + 1. The sums wrap modulo 2^32, so the order of the additions does not affect the
  // result.
  for (; column + kBlock <= columns; column += kBlock) {
#pragma GCC unroll 8
    for (int row = 0; row < kRows; ++row) {
#pragma GCC unroll 4
      for (ptrdiff_t i = 0; i < kBlock; i += kLanes) {
        sums[row] = add_products(sums[row], vld1q_s16(matrix + row * columns + column + i),
                                 vector + column + i);
      }
    }
  }
#pragma GCC unroll 8
  for (int row = 0; row < kRows; ++row) {
    const int16_t* weights = matrix + row * columns;
    ptrdiff_t i = column;
    for (; i + kLanes <= columns; i += kLanes) {
      sums[row] = add_products(sums[row], vld1q_s16(weights + i), vector + i);
    }
    uint32_t sum = vaddvq_u32(vreinterpretq_u32_s32(sums[row]));
    // The weight is sign-extended before the cast to unsigned, so these products wrap just as the
    // lanes do.
    for (; i < columns; ++i) {
      sum += static_cast<uint32_t>(int32_t{weights[i]}) * static_cast<uint32_t>(vector[i]);
    }
    out[row] = static_cast<int32_t>(sum);
  }
}

// Rows lie `columns` apart with no padding. A null pointer leaves `out` untouched, and zero rows
// count as success. Ten rows are done as 4 + 4 + 1 + 1.
template <typename Value>
bool multiply_matrix(const int16_t* matrix, const Value* vector, int32_t* out, int32_t rows,
                     int32_t columns) {
  if (matrix == nullptr || vector == nullptr || out == nullptr) return false;
  constexpr int kRows = 4;
  ptrdiff_t row = 0;
  for (; row + kRows <= rows; row += kRows) {
    multiply_rows<kRows>(matrix + row * columns, vector, out + row, columns);
  }
  for (; row < rows; ++row) multiply_rows<1>(matrix + row * columns, vector, out + row, columns);
  return true;
}

int32x4_t four_products(const int16_t* weights, const int16_t* features) {
  return vmull_s16(vld1_s16(weights), vld1_s16(features));
}

// Keeps the low 32 bits of each product, so a product has to fit in an i32. Features up to 32768
// in size meet this, as 32768 * 32768 is 2^30.
int32x4_t four_products(const int16_t* weights, const int32_t* features) {
  return vmulq_s32(vmovl_s16(vld1_s16(weights)), vld1q_s32(features));
}

// The score is set to 0 before the remaining checks, so a failed call still leaves a defined value
// unless `score` itself is null.
template <typename Value>
bool linear_score(const int16_t* weights, const Value* features, int32_t length, float* score) {
  if (score == nullptr) return false;
  *score = 0.0f;
  if (weights == nullptr || features == nullptr || length == 0) return false;
  int64x2_t sums = vdupq_n_s64(0);
  int32_t i = 0;
  for (; i + 4 <= length; i += 4)
    sums = vpadalq_s32(sums, four_products(weights + i, features + i));
  // The sum turns into a float once, after the last addition, and scaling by a power of two adds
  // no further rounding. A single feature of 32768 with weight 1024 sums to 2^25 and scores 1.
  int64_t sum = vaddvq_s64(sums);
  for (; i < length; ++i) sum += int64_t{weights[i]} * features[i];
  *score = static_cast<float>(sum) * kRegressionScale;
  return true;
}

}  // namespace

int32_t multiply_matrix_i16(const int16_t* matrix, const int16_t* vector, int32_t* out,
                            int32_t rows, int32_t columns) {
  return multiply_matrix(matrix, vector, out, rows, columns) ? 0 : 1;
}

// The result of multiply_matrix() is dropped, so after a null pointer `out` keeps its old contents
// and the caller gets no sign of it.
void multiply_matrix_i16_i32(const int16_t* matrix, const int32_t* vector, int32_t* out,
                             int32_t rows, int32_t columns) {
  multiply_matrix(matrix, vector, out, rows, columns);
}

int32_t apply_sdm_regressor(const int16_t* matrix, const int16_t* features, int32_t* out,
                            int32_t point_count, int32_t columns) {
  // multiply_matrix() would report success for zero rows, so the case of no points is caught here.
  if (point_count < 1) return 2;
  return multiply_matrix(matrix, features, out, 2 * point_count, columns) ? 0 : 2;
}

void apply_hog_regressor(const int16_t* matrix, const int32_t* features, int32_t* out,
                         int32_t point_count, int32_t columns) {
  multiply_matrix(matrix, features, out, 2 * point_count, columns);
}

int32_t linear_score_i16(const int16_t* weights, const int16_t* features, int32_t length,
                         float* score) {
  return linear_score(weights, features, length, score) ? 0 : 1;
}

// With no status returned, a null input or an empty row looks the same to the caller as a true
// score of 0.
void linear_score_i32(const int16_t* weights, const int32_t* features, int32_t length,
                      float* score) {
  linear_score(weights, features, length, score);
}

}  // namespace outline

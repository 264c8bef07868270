// The integer products that turn a feature vector into point moves and scores.
//
// A stage matrix has one row per coordinate (x0, y0, x1, ...) and one column per feature entry, the
// bias included; its sums wrap in 32 bits. A score row has no bias, and its sum is exact.
#pragma once

#include <cstdint>

namespace outline {

// Pixels, or score units, per unit of an integer result. With features of length 2^15, a weight of
// 1024 stands for 1.
inline constexpr float kRegressionScale = 0x1p-25f;

// out[k] = row k of `matrix` times `vector`. 1 for a null pointer.
int32_t multiply_matrix_i16(const int16_t* matrix, const int16_t* vector, int32_t* out,
                            int32_t rows, int32_t columns);
void multiply_matrix_i16_i32(const int16_t* matrix, const int32_t* vector, int32_t* out,
                             int32_t rows, int32_t columns);

// The same with two rows per point. 2 for a null pointer or no points.
int32_t apply_sdm_regressor(const int16_t* matrix, const int16_t* features, int32_t* out,
                            int32_t point_count, int32_t columns);
void apply_hog_regressor(const int16_t* matrix, const int32_t* features, int32_t* out,
                         int32_t point_count, int32_t columns);

// The scaled dot product; 0 when there is nothing to sum. 1 for a null pointer or length 0.
int32_t linear_score_i16(const int16_t* weights, const int16_t* features, int32_t length,
                         float* score);
void linear_score_i32(const int16_t* weights, const int32_t* features, int32_t length,
                      float* score);

}  // namespace outline

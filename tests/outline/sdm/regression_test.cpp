/*
 * Checks the matrix products and linear scores against a plain 64-bit loop. The same values go to
 * the 16-bit and 32-bit forms, and both have to agree exactly with dot over many lengths and row
 * counts. A second test fixes the status codes for empty or null input and what then happens to
 * the output.
 */
#include "outline/sdm/regression.h"

#include <gtest/gtest.h>

#include "tests/outline/sdm/noise.h"

namespace outline {
namespace {

constexpr int32_t kAwkwardLengths[] = {1, 3, 4, 7, 8, 9, 31, 32, 33, 47, 63, 64, 65, 721, 2953};

int64_t dot(const int16_t* weights, const std::vector<int32_t>& values) {
  int64_t sum = 0;
  for (size_t i = 0; i < values.size(); ++i) sum += int64_t{weights[i]} * values[i];
  return sum;
}

// The operands take their whole range, so the sums of the products wrap and those of the scores
// need 64 bits.
TEST(Regression, ProductsAndScoresMatchAPlainLoop) {
  for (const int32_t columns : kAwkwardLengths) {
    // Seed 2 keeps these values different from the matrices and weights, which start from seed 1.
    const auto wide = noise<int32_t>(columns, -32768, 32767, 2);
    const std::vector<int16_t> narrow(wide.begin(), wide.end());
    for (const int32_t rows : {1, 2, 3, 4, 5, 6, 7, 8, 10}) {
      SCOPED_TRACE(testing::Message() << rows << " x " << columns);
      const auto matrix = noise<int16_t>(rows * columns, -32768, 32767);
      std::vector<int32_t> expected(rows), from_narrow(rows), from_wide(rows);
      for (int row = 0; row < rows; ++row)
        expected[row] = static_cast<int32_t>(dot(&matrix[row * columns], wide));
      EXPECT_EQ(
          multiply_matrix_i16(matrix.data(), narrow.data(), from_narrow.data(), rows, columns), 0);
      multiply_matrix_i16_i32(matrix.data(), wide.data(), from_wide.data(), rows, columns);
      EXPECT_EQ(from_narrow, expected);
      EXPECT_EQ(from_wide, expected);
    }

    const auto weights = noise<int16_t>(columns, -32768, 32767);
    const float expected = static_cast<float>(dot(weights.data(), wide)) / (1 << 25);
    float score = 0;
    EXPECT_EQ(linear_score_i16(weights.data(), narrow.data(), columns, &score), 0);
    EXPECT_EQ(score, expected) << columns;
    linear_score_i32(weights.data(), wide.data(), columns, &score);
    EXPECT_EQ(score, expected) << columns;
  }
}

TEST(Regression, NothingToMultiply) {
  const int16_t one = 1;
  int32_t out = 7;
  EXPECT_EQ(apply_sdm_regressor(&one, &one, &out, 0, 1), 2);
  EXPECT_EQ(apply_sdm_regressor(nullptr, &one, &out, 1, 1), 2);
  // Having no rows is an error for the regressor above but a success here; neither call touches
  // out.
  EXPECT_EQ(multiply_matrix_i16(&one, &one, &out, 0, 1), 0);
  EXPECT_EQ(multiply_matrix_i16(&one, nullptr, &out, 1, 1), 1);
  EXPECT_EQ(out, 7);

  const struct {
    const int16_t* weights;
    int32_t length;
    int32_t status;
  } cases[] = {{nullptr, 1, 1}, {&one, 0, 1}, {&one, -9, 0}};
  // The score is set to 0 whatever the status. A length of 0 is refused, yet a negative one
  // reports success.
  for (const auto& [weights, length, status] : cases) {
    float score = 7;
    EXPECT_EQ(linear_score_i16(weights, &one, length, &score), status);
    EXPECT_EQ(score, 0);
  }
}

}  // namespace
}  // namespace outline

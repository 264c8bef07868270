// The last five values of a score, for smoothing it over frames.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace outline {

inline constexpr int32_t kScoreHistoryLength = 5;
using ScoreHistory = std::array<float, kScoreHistoryLength>;

inline constexpr float kNoScore = -10000.0f;
inline constexpr ScoreHistory kEmptyScoreHistory = {kNoScore, kNoScore, kNoScore, kNoScore,
                                                    kNoScore};

constexpr bool is_valid_score(float score) { return score > -9999.0f; }

constexpr int32_t count_valid_scores(std::span<const float> scores) {
  return static_cast<int32_t>(std::ranges::count_if(scores, is_valid_score));
}

constexpr float sum_valid_scores(std::span<const float> scores) {
  float sum = 0.0f;
  for (float score : scores) {
    if (is_valid_score(score)) sum += score;
  }
  return sum;
}

// `fallback` when no score is valid.
constexpr float mean_valid_score(std::span<const float> scores, float fallback) {
  const int32_t count = count_valid_scores(scores);
  return count > 0 ? sum_valid_scores(scores) / static_cast<float>(count) : fallback;
}

// A sudden fall, as when a hand comes in front of the part.
constexpr bool score_dropped(float previous, float score) { return previous - score > 0.5f; }

// A new ring holds five valid zeros, not five empty entries.
struct ScoreRing {
  ScoreHistory entries{};
  int32_t position = 0;  // One past the newest entry, 0 to 5.

  // Empties the entries and keeps the position.
  constexpr void clear() { entries = kEmptyScoreHistory; }

  constexpr void push(float score) {
    position %= kScoreHistoryLength;
    entries[position++] = score;
  }

  constexpr float newest() const {
    return entries[(position + kScoreHistoryLength - 1) % kScoreHistoryLength];
  }
  constexpr int32_t count() const { return count_valid_scores(entries); }
  constexpr float sum() const { return sum_valid_scores(entries); }
  constexpr float mean_or(float fallback) const { return mean_valid_score(entries, fallback); }
};

}  // namespace outline

// Cutting and trimming, for the filter, the selection text and /proc/cpuinfo.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace MRAX {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr std::string_view trim_end(std::string_view text, std::string_view blanks) {
  return text.substr(0, text.find_last_not_of(blanks) + 1);
}

constexpr std::string_view trim(std::string_view text, std::string_view blanks = kWhiteSpace) {
  text.remove_prefix(std::min(text.find_first_not_of(blanks), text.size()));
  return trim_end(text, blanks);
}

// The pieces between separators, without the empty ones.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = std::min(text.find(separator, begin), text.size());
    if (end > begin) pieces.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return pieces;
}

}  // namespace MRAX

// Collects what the library logs, from all threads, instead of printing it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

struct LogLine {
  int priority;
  std::string tag;
  std::string text;

  bool operator==(const LogLine&) const = default;
};

// One at a time: captures do not nest.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  bool contains(std::string_view part) const;
};

}  // namespace support

/*
 * Gathers log lines in one process-wide buffer, behind a mutex, for as long as a LogCapture
 * exists.
 */
#include "tests/support/log_capture.h"

#include <algorithm>
#include <mutex>

#include "platform/zadilog.h"

namespace support {
namespace {

std::mutex captured_mutex;
std::vector<LogLine> captured;

void capture(int priority, const char* tag, const char* text) {
  const std::lock_guard lock(captured_mutex);
  captured.push_back({priority, tag, text});
}

}  // namespace

LogCapture::LogCapture() { zadilog_set_sink(capture); }

LogCapture::~LogCapture() {
  // The sink goes before the buffer is emptied, so that later lines do not fill it again.
  zadilog_set_sink(nullptr);
  const std::lock_guard lock(captured_mutex);
  // The swap frees the memory, where clear() would keep the capacity.
  std::vector<LogLine>().swap(captured);
}

std::vector<LogLine> LogCapture::lines() const {
  const std::lock_guard lock(captured_mutex);
  return captured;
}

bool LogCapture::contains(std::string_view part) const {
  return std::ranges::any_of(
      lines(), [part](const LogLine& line) { return line.text.find(part) != std::string::npos; });
}

}  // namespace support

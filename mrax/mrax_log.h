// The engine log. Only errors are printed until mrax_set_log lowers the threshold, and the macros
// test the threshold before they evaluate any argument, so a suppressed line costs one comparison.
#pragma once

#include <atomic>
#include <cstdint>

namespace MRAX {

enum LogLevel : int32_t { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3 };

// The place a log line names. A helper that logs on behalf of its caller takes one.
struct LogSite {
  const char* file;
  const char* function;
  int32_t line;

  // The caller's place. Lines that log readers know by number pass that number.
  static constexpr LogSite here(int32_t line = __builtin_LINE(),
                                const char* function = __builtin_FUNCTION(),
                                const char* file = __builtin_FILE()) {
    return {file, function, line};
  }

  [[nodiscard]] constexpr LogSite at(int32_t other_line) const {
    return {file, function, other_line};
  }
};

namespace detail {
inline std::atomic<int32_t> log_threshold{kLogError};
}  // namespace detail

inline bool log_enabled(int32_t level) {
  return level >= detail::log_threshold.load(std::memory_order_relaxed);
}

// Writes one line to the Android log; the short form leaves out file, function and line.
// Messages are cut at 4095 characters. Safe on any thread.
[[gnu::format(printf, 6, 7)]] void mrax_log(int32_t level, int32_t short_form, const char* file,
                                            const char* function, int32_t line, const char* format,
                                            ...);

// What a log line shows of a source file: the part of its path after the last "/".
const char* source_file_name(const char* path);

using LogSink = int (*)(const char* format, ...);

// Sets the process-wide threshold; a level outside 0..2 means errors only. A non-null `sink` is
// stored, but output never goes through it. Returns 0.
int32_t mrax_set_log(int32_t level, LogSink sink);

}  // namespace MRAX

#define MRAX_LOG_AT(site, level, ...)                                                              \
  do {                                                                                             \
    if (::MRAX::log_enabled(level)) {                                                              \
      const ::MRAX::LogSite log_site_ = (site);                                                    \
      ::MRAX::mrax_log(level, 0, log_site_.file, log_site_.function, log_site_.line, __VA_ARGS__); \
    }                                                                                              \
  } while (false)

#define MRAX_LOG(level, ...) MRAX_LOG_AT(::MRAX::LogSite::here(), level, __VA_ARGS__)

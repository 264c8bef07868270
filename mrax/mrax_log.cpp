/*
 * Formats a message into a stack buffer, puts local time and level in front and hands the line to
 * the Android log. The threshold and the sink are process-wide atomics that mrax_set_log changes
 * and each log call reads.
 */
#include "mrax/mrax_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/log.h"

namespace MRAX {
namespace {

constexpr const char* kTag = "LOG_MRAX";
constexpr const char* kLevelNames[] = {"DEBUG", "INFO", "WARNING", "ERROR"};

std::atomic<LogSink> log_sink{&std::printf};

}  // namespace

const char* source_file_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void mrax_log(int32_t level, int32_t short_form, const char* file, const char* function,
              int32_t line, const char* format, ...) {
  // Repeats the macros' threshold test for direct callers. As the threshold is never below 0, a
  // negative level stops here and cannot index kLevelNames.
  if (!log_enabled(level) || log_sink.load(std::memory_order_relaxed) == nullptr) return;
  // A level above 3 would read past the end of kLevelNames.
  level = std::min<int32_t>(level, kLogError);

  char message[4096];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, so concurrent calls share no buffer.
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;

  // Relies on the platform's priorities rising in the same steps as LogLevel.
  const int priority = platform::kLogDebug + level;
  if (short_form != 0) {
    __z_android_log_print(priority, kTag, "[%04d-%02d-%02d %02d:%02d:%02d|%s]%s\n", year, month,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          kLevelNames[level], message);
  } else {
    __z_android_log_print(priority, kTag, "[%04d-%02d-%02d %02d:%02d:%02d|%s]%s[%s|%s|%d]\n", year,
                          month, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          kLevelNames[level], message, source_file_name(file), function, line);
  }
}

int32_t mrax_set_log(int32_t level, LogSink sink) {
  detail::log_threshold = level >= kLogDebug && level < kLogError ? level : kLogError;
  if (sink != nullptr) log_sink = sink;
  return 0;
}

}  // namespace MRAX

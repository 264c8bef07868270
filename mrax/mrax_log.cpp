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

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void mrax_log(int32_t level, int32_t short_form, const char* file, const char* function,
              int32_t line, const char* format, ...) {
  if (!log_enabled(level) || log_sink.load(std::memory_order_relaxed) == nullptr) return;
  level = std::min<int32_t>(level, kLogError);

  char message[4096];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  const int priority = platform::kLogDebug + level;
  if (short_form != 0) {
    __z_android_log_print(priority, kTag, "[%s|%s]%s\n", stamp, kLevelNames[level], message);
  } else {
    __z_android_log_print(priority, kTag, "[%s|%s]%s[%s|%s|%d]\n", stamp, kLevelNames[level],
                          message, base_name(file), function, line);
  }
}

int32_t mrax_set_log(int32_t level, LogSink sink) {
  detail::log_threshold = level >= kLogDebug && level < kLogError ? level : kLogError;
  if (sink != nullptr) log_sink = sink;
  return 0;
}

}  // namespace MRAX

// Stand-in for libzadilog.so: writes to Android's log there and to standard error elsewhere.
#include "platform/zadilog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/log.h"

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace {

// Includes the terminating zero, so a longer line is cut to 4095 bytes.
constexpr size_t kMaxLineBytes = 4096;

void write_line(int priority, const char* tag, const char* text) {
#ifdef __ANDROID__
  __android_log_write(priority, tag, text);
#else
  constexpr std::string_view kPriorityLetters = "??VDIWEF";
  // A negative priority becomes a huge index and so prints '?', like one past the end. Priority 3
  // gives 'D' and 6 gives 'E'.
  const auto index = static_cast<size_t>(priority);
  std::fprintf(stderr, "%c/%s: %s%s", kPriorityLetters[index < kPriorityLetters.size() ? index : 0],
               tag, text, std::string_view(text).ends_with('\n') ? "" : "\n");
#endif
}

// Atomic, because one thread may change the sink while others log.
std::atomic<ZadilogSink> current_sink{write_line};

}  // namespace

void zadilog_set_sink(ZadilogSink sink) { current_sink = sink ? sink : write_line; }

int __z_android_log_print(int priority, const char* tag, const char* format, ...) {
  char text[kMaxLineBytes];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // A negative length means that formatting failed, and `text` cannot be used. The returned length
  // is that of the uncut line.
  if (length >= 0) current_sink.load()(priority, tag, text);
  return length;
}

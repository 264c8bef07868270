#include "src/qel_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"

namespace qel {

void log_error(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  __z_android_log_print(platform::kLogError, "LOG_DBG", "%s", text);
  std::fputs(text, stdout);
}

void log_null_block(const char* file, int line) {
  log_error("%s %d ptr=%p\n", file, line, static_cast<void*>(nullptr));
}

}  // namespace qel

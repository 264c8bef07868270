/*
 * Logs a caller's file and line together with a null pointer.
 */
#include "src/qel_log.h"

namespace qel {

void log_null_block(const char* file, int line) {
  QEL_LOG_ERROR("%s %d ptr=%p\n", file, line, static_cast<void*>(nullptr));
}

}  // namespace qel

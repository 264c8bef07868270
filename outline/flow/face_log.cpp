#include "outline/flow/face_log.h"

#include <atomic>
#include <cstdio>

#include "platform/log.h"

namespace outline {
namespace {

constexpr char kTag[] = "HBZ";

std::atomic<uint32_t> log_level = kLogLevelErrors;

}  // namespace

void set_log_level(uint32_t level) { log_level.store(level, std::memory_order_relaxed); }

void log_error(const char* format, FoStatus value) {
  if (log_level.load(std::memory_order_relaxed) < kLogLevelErrors) return;
  __z_android_log_print(platform::kLogError, kTag, format, value);
  std::printf(format, value);
}

void log_preview() {
  if (log_level.load(std::memory_order_relaxed) < kLogLevelProgress) return;
  __z_android_log_print(platform::kLogInfo, kTag, "PREVIEW\n");
  std::puts("PREVIEW");
}

}  // namespace outline

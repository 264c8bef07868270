// Guarded heap blocks, the allocator behind every engine allocation that no memory pool serves.
// A payload sits between two magic words that are checked when it is freed. It is only 8-byte
// aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "mrax/mrax_log.h"

namespace MRAX {

// The first word of every workspace, and the guard word around every guarded block.
inline constexpr uint32_t MRAX_MAGIC = 0xc0b0a0;

// What every engine allocator guarantees.
inline constexpr size_t kPayloadAlignment = 8;

// Null, with a log line that names the caller, for a size of 0 or when memory is exhausted.
void* mrax_malloc_default(uint64_t size, const char* file, const char* function, int32_t line);

// Checks the guards, frees `*payload` and sets it to null. A block whose header is damaged is
// reported and left allocated.
void mrax_free_default(void** payload, const char* file, const char* function, int32_t line);

struct GuardedDeleter {
  LogSite site = LogSite::here();
  void operator()(void* payload) const {
    mrax_free_default(&payload, site.file, site.function, site.line);
  }
};

template <typename T>
using GuardedArray = std::unique_ptr<T[], GuardedDeleter>;

// `count` uninitialised elements in a guarded block; null on failure.
template <typename T>
GuardedArray<T> make_guarded(size_t count, LogSite site = LogSite::here()) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= kPayloadAlignment);
  const uint64_t bytes = count <= SIZE_MAX / sizeof(T) ? count * sizeof(T) : SIZE_MAX;
  void* payload = mrax_malloc_default(bytes, site.file, site.function, site.line);
  return GuardedArray<T>(static_cast<T*>(payload), GuardedDeleter{site});
}

// Debugging aid: writes `bytes` bytes to res_out/<tag>_08_<name>.bin under the working directory.
void save_data(const char* tag, const char* name, const void* data, int32_t bytes);

}  // namespace MRAX

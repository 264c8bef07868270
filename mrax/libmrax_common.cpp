/*
 * Provides the heap allocator used when no memory pool serves a request, and a helper that dumps
 * data to files. A block is laid out as header, payload and trailer, with the same guard word at
 * both ends. Allocation writes the guards and freeing checks them, so writes past either end of
 * the payload are noticed at the free, not when they happen.
 */
#include "mrax/libmrax_common.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mrax/mrax_file.h"

namespace MRAX {
namespace {

struct GuardHeader {
  uint64_t magic;
  uint64_t total;  // bytes of header, payload and trailer
  uint64_t flag;
};

// The trailer follows the payload directly, so it may be unaligned.
constexpr uint64_t kGuardWord = MRAX_MAGIC;
constexpr uint64_t kGuardBytes = sizeof(GuardHeader) + sizeof kGuardWord;

// Relies on header->total, so the header must be known to be intact. For a payload of 100 bytes
// total is 132 and the trailer starts at byte 124.
char* trailer_of(GuardHeader* header) {
  return reinterpret_cast<char*>(header) + header->total - sizeof kGuardWord;
}

}  // namespace

void* mrax_malloc_default(uint64_t size, const char* file, const char* function, int32_t line) {
  // Zero stands for a request that cannot be served: an empty one, or one whose guards would
  // overflow the sum.
  const uint64_t total = size > 0 && size <= UINT64_MAX - kGuardBytes ? size + kGuardBytes : 0;
  // The system refuses more than PTRDIFF_MAX bytes, and a sanitizer would stop at such a request.
  const bool possible = total > 0 && total <= PTRDIFF_MAX;
  auto* header = static_cast<GuardHeader*>(possible ? std::malloc(total) : nullptr);
  if (header == nullptr) {
    MRAX_LOG(kLogError, "size is %d, in file %s, in func %s, in line %d malloc failed",
             static_cast<int>(total), source_file_name(file), function, line);
    return nullptr;
  }
  *header = {kGuardWord, total, 0};
  std::memcpy(trailer_of(header), &kGuardWord, sizeof kGuardWord);
  return header + 1;
}

void mrax_free_default(void** payload, const char* file, const char* function, int32_t line) {
  if (payload == nullptr || *payload == nullptr) return;
  // The caller's pointer is cleared before any check, so a second free through it does nothing.
  GuardHeader* header = static_cast<GuardHeader*>(std::exchange(*payload, nullptr)) - 1;
  const auto size = static_cast<int>(header->total);
  const auto flag = static_cast<int>(header->flag);
  if (header->magic != kGuardWord) {
    // Whatever overwrote the header may have hit the system allocator's own record before it.
    MRAX_LOG(kLogError,
             "munmap/mraxfree This mem has already trampled %p first, size = %d, flag = %d, in "
             "file %s, in func %s, in line %d",
             static_cast<void*>(header), size, flag, source_file_name(file), function, line);
    return;
  }
  // With a sound header the block can still be freed, so damage here is only reported.
  if (std::memcmp(trailer_of(header), &kGuardWord, sizeof kGuardWord) != 0) {
    MRAX_LOG(kLogError,
             "munmap/mraxfree This mem has already trampled %p last, size = %d, flag = %d, in "
             "file %s, in func %s, in line %d",
             static_cast<void*>(header), size, flag, source_file_name(file), function, line);
  }
  std::free(header);
}

void save_data(const char* tag, const char* name, const void* data, int32_t bytes) {
  constexpr char kFolder[] = "res_out";
  mkdir(kFolder, 0777);

  char path[256];
  if (std::snprintf(path, sizeof path, "%s/%s_%02d_%s.bin", kFolder, tag, 8, name) < 0) return;
  // sizeof kFolder counts the terminating null, which puts the start just after the folder's
  // slash. Name "conv/1" with tag "a" gives res_out/a_08_conv_1.bin.
  std::replace(path + sizeof kFolder, path + std::strlen(path), '/', '_');

  const File file = open_file(path, "wb");
  if (!file) {
    MRAX_LOG(kLogError, "can not open %s", path);
    return;
  }
  if (bytes > 0) std::fwrite(data, 1, bytes, file.get());
}

}  // namespace MRAX

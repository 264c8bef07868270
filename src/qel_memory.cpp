/*
 * Wraps malloc and realloc in blocks with a stored size and guard patterns, which qelFree checks
 * before it releases them. The context functions go through the same blocks, while the mmap pair
 * keeps only a length word before its result. Each pointer must therefore return to the family it
 * came from.
 */
#include "src/qel_memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "src/qel_log.h"

struct qelMemContext {
  void* reserved[2] = {};
};

namespace {

constexpr std::array<uint8_t, QEL_GUARD_BYTES> kGuard = {2,  4,  6,  8,  10, 12, 14, 16,
                                                         18, 20, 22, 24, 26, 28, 30, 32};

uint8_t* block_of(void* payload) { return static_cast<uint8_t*>(payload) - QEL_BLOCK_HEADER; }

// Added as size_t; for a payload of 100 bytes the block has 148.
size_t block_bytes(uint32_t size) { return size_t{size} + QEL_BLOCK_HEADER + QEL_GUARD_BYTES; }

uint32_t read_size(const void* word) {
  uint32_t size = 0;
  std::memcpy(&size, word, sizeof size);
  return size;
}

// Writes the size and both guards into `block`, and returns its payload.
void* seal(void* block, uint32_t size) {
  // Passes a failed malloc or realloc on as null, so callers need no check of their own.
  if (!block) return nullptr;
  uint8_t* payload = static_cast<uint8_t*>(block) + QEL_BLOCK_HEADER;
  std::memcpy(block, &size, sizeof size);
  std::memcpy(payload - QEL_GUARD_BYTES, kGuard.data(), QEL_GUARD_BYTES);
  // The tail guard follows the payload directly, at whatever alignment that gives, hence memcpy.
  // For size 100 it fills bytes 132 to 147 of the block.
  std::memcpy(payload + size, kGuard.data(), QEL_GUARD_BYTES);
  return payload;
}

// Logs every differing byte with the expected value first, then the one found.
void report_damage(const uint8_t* head, const uint8_t* tail) {
  for (size_t k = 0; k < kGuard.size(); ++k) {
    if (head[k] != kGuard[k])
      QEL_LOG_ERROR("oqa memory overflow head %d to %d\n", kGuard[k], head[k]);
    if (tail[k] != kGuard[k])
      QEL_LOG_ERROR("oqa memory overflow tail %d to %d\n", kGuard[k], tail[k]);
  }
}

}  // namespace

void* qelMalloc(uint32_t size) {
  // A size of 0 still gives a non-null payload, with the two guards touching.
  return size < QEL_PAYLOAD_LIMIT ? seal(std::malloc(block_bytes(size)), size) : nullptr;
}

void* qelRealloc(void* payload, uint32_t size) {
  if (size >= QEL_PAYLOAD_LIMIT) return nullptr;
  // A null payload makes this a plain allocation. Sealing again is needed because the tail guard
  // moves with the size: growing from 100 to 200 puts it at byte 232 instead of 132.
  return seal(std::realloc(payload ? block_of(payload) : nullptr, block_bytes(size)), size);
}

void qelFree(void* payload) {
  if (!payload) return;
  uint8_t* block = block_of(payload);
  const uint8_t* bytes = block + QEL_BLOCK_HEADER;
  report_damage(bytes - QEL_GUARD_BYTES, bytes + read_size(block));
  std::free(block);
}

void* qelMmapAlloc(uint32_t size) {
  uint32_t length = 0;
  // The length word is part of the mapping, so a size within 4 of the uint32_t range would wrap to
  // a tiny mapping.
  if (__builtin_add_overflow(size, sizeof length, &length)) return nullptr;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // Stores the full length, 104 for a size of 100, since munmap needs it and the caller passes
  // only the pointer.
  std::memcpy(mapping, &length, sizeof length);
  return static_cast<uint8_t*>(mapping) + sizeof length;
}

void qelMmapFree(void* pointer) {
  if (!pointer) return;
  uint8_t* mapping = static_cast<uint8_t*>(pointer) - sizeof(uint32_t);
  munmap(mapping, read_size(mapping));
}

int32_t qelMemNoop() { return 0; }

qelMemContext* qelMemContextCreate() {
  void* payload = qelMalloc(sizeof(qelMemContext));
  return payload ? new (payload) qelMemContext : nullptr;
}

// No destructor runs; the context has only plain pointers, and they are not freed here.
void qelMemContextDestroy(qelMemContext* ctx) { qelFree(ctx); }

void* qelMemContextAlloc(qelMemContext* /*ctx*/, uint32_t size) {
  void* payload = qelMalloc(size);
  if (!payload) QEL_LOG_ERROR("Malloc Creat Error!\n");
  return payload;
}

void qelMemContextFree(qelMemContext* ctx, void* payload) {
  if (ctx) qelFree(payload);
}

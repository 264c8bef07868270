// Guarded memory. A block carries its size and a pattern on either side of the payload, and
// qelFree reports a damaged pattern. Payloads are 16-byte aligned.
//
//   | size, padding: 16 | head guard: 16 | payload | tail guard: 16 |
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

inline constexpr uint32_t QEL_GUARD_BYTES = 16;
inline constexpr uint32_t QEL_BLOCK_HEADER = 32;
// Payloads are smaller than this, so that a whole block's size fits an int32_t.
inline constexpr uint32_t QEL_PAYLOAD_LIMIT = (1u << 31) - QEL_BLOCK_HEADER - QEL_GUARD_BYTES;

// Both return null when the size is refused; qelRealloc then leaves the old block valid.
void* qelMalloc(uint32_t size);
void* qelRealloc(void* payload, uint32_t size);
void qelFree(void* payload);

// Zeroed pages of their own. The result is only 4-byte aligned.
void* qelMmapAlloc(uint32_t size);
void qelMmapFree(void* pointer);

int32_t qelMemNoop();

// A context only names who allocates: its blocks are plain guarded blocks and outlive it.
struct qelMemContext;
qelMemContext* qelMemContextCreate();
void qelMemContextDestroy(qelMemContext* ctx);
// Logs a failure.
void* qelMemContextAlloc(qelMemContext* ctx, uint32_t size);
// Does nothing without a context.
void qelMemContextFree(qelMemContext* ctx, void* payload);

namespace qel {

struct GuardedFree {
  void operator()(void* payload) const { qelFree(payload); }
};

template <typename T>
using Buffer = std::unique_ptr<T[], GuardedFree>;

// `count` uninitialised elements in a guarded block, or null.
template <typename T>
Buffer<T> make_buffer(size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count > QEL_PAYLOAD_LIMIT / sizeof(T)) return nullptr;
  return Buffer<T>(static_cast<T*>(qelMalloc(static_cast<uint32_t>(count * sizeof(T)))));
}

}  // namespace qel

/*
 * Replacements for the C allocator, pthread_create and the plain operator new and delete ask a
 * per-resource schedule whether to refuse a request, and hand the others to the `__real_`
 * functions. Blocks handed out are added to two global totals and taken off when freed.
 * InjectedFault arms the schedule of its resource and its destructor disarms it; as the schedule
 * is global, a second object for the same resource would replace the first one's index.
 */
#include "tests/support/fault_injection.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace support {
namespace {

// Relaxed throughout, so that the counters hide no race from the thread sanitizer.
constexpr auto kRelaxed = std::memory_order_relaxed;

struct Schedule {
  std::atomic<int64_t> requests{0};
  // Requests count up from 0, so -1 matches none until a fault is armed.
  std::atomic<int64_t> refused_index{InjectedFault::kNever};
};

Schedule schedules[2];
std::atomic<int64_t> block_count{0};
std::atomic<int64_t> byte_count{0};

Schedule& schedule_of(Resource resource) { return schedules[static_cast<int>(resource)]; }

bool refuse(Resource resource) {
  Schedule& schedule = schedule_of(resource);
  // fetch_add returns the old count, so index 2 lets requests 0 and 1 pass, refuses the third and
  // lets the fourth pass again.
  return schedule.requests.fetch_add(1, kRelaxed) == schedule.refused_index.load(kRelaxed);
}

// A null block passes through uncounted, so failed requests and free(nullptr) leave the totals
// alone.
void* count(void* block, int64_t sign) {
  if (block) {
    block_count.fetch_add(sign, kRelaxed);
    // The usable size, because free() is not told the requested one; it must be read while the
    // block is still live.
    byte_count.fetch_add(sign * static_cast<int64_t>(malloc_usable_size(block)), kRelaxed);
  }
  return block;
}

template <typename Allocate, typename... Arguments>
void* allocate(Allocate real, Arguments... arguments) {
  return refuse(Resource::kAllocation) ? nullptr : count(real(arguments...), +1);
}

}  // namespace

InjectedFault::InjectedFault(Resource resource, int64_t index)
    : resource_(resource), index_(index) {
  schedule_of(resource).requests.store(0, kRelaxed);
  schedule_of(resource).refused_index.store(index, kRelaxed);
}

InjectedFault::~InjectedFault() { schedule_of(resource_).refused_index.store(kNever, kRelaxed); }

int64_t InjectedFault::requests() const { return schedule_of(resource_).requests.load(kRelaxed); }

int64_t live_allocations() { return block_count.load(kRelaxed); }
int64_t live_bytes() { return byte_count.load(kRelaxed); }

extern "C" {

void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __real_memalign(size_t, size_t);
void __real_free(void*);
int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

void* __wrap_malloc(size_t bytes) { return allocate(__real_malloc, bytes); }
void* __wrap_calloc(size_t items, size_t bytes) { return allocate(__real_calloc, items, bytes); }
void* __wrap_memalign(size_t align, size_t bytes) {
  return allocate(__real_memalign, align, bytes);
}
void* __wrap_aligned_alloc(size_t align, size_t bytes) { return __wrap_memalign(align, bytes); }
void __wrap_free(void* block) { __real_free(count(block, -1)); }

int __wrap_posix_memalign(void** block, size_t align, size_t bytes) {
  *block = __wrap_memalign(align, bytes);
  return *block ? 0 : ENOMEM;
}

void* __wrap_realloc(void* block, size_t bytes) {
  // Refused like a real failure: the old block stays valid and counted.
  if (refuse(Resource::kAllocation)) return nullptr;
  // Taken off first, since the old block may be gone after the call.
  void* moved = __real_realloc(count(block, -1), bytes);
  // A failed move leaves the old block alive, so it is counted again; a null result for size 0
  // means that it was freed.
  count(moved || bytes == 0 ? moved : block, +1);
  return moved;
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                          void* argument) {
  if (refuse(Resource::kThreadStart)) return EAGAIN;
  return __real_pthread_create(thread, attributes, body, argument);
}

}  // extern "C"
}  // namespace support

// Sanitizer runtimes define every form of these, so every plain form is replaced.
void* operator new(size_t bytes) {
  if (void* block = support::__wrap_malloc(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return support::__wrap_malloc(bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return support::__wrap_malloc(bytes);
}
void operator delete(void* block) noexcept { support::__wrap_free(block); }
void operator delete[](void* block) noexcept { support::__wrap_free(block); }
void operator delete(void* block, size_t) noexcept { support::__wrap_free(block); }
void operator delete[](void* block, size_t) noexcept { support::__wrap_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { support::__wrap_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { support::__wrap_free(block); }

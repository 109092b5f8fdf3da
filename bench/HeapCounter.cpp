// SPDX-License-Identifier: MIT
// Replaces the global operator new and delete of the benchmark program, which the loaded
// plug-in and the host library use too, to count the bytes held and their peak.
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Shared by all threads. Relaxed order is enough because the two numbers guard no other data.
std::atomic<std::size_t> inUse{0}, peak{0};

void *allocate(std::size_t size, std::size_t alignment) {
  // An alignment of 0, as plain operator new passes, takes the malloc branch. There a request for
  // 0 bytes becomes 1, so a null result can only mean failure. The other branch rounds the size up
  // to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
  void *p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size == 0 ? 1 : size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr)
    throw std::bad_alloc();
  // fetch_add returns the old total, so the block's size is added again. Counting the usable size,
  // not the requested one, lets release() subtract the same amount from the pointer alone.
  const std::size_t now =
      inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen. With now 500 and seen 400, another thread storing 600 ends the
  // loop and its higher peak stays.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return p;
}

void release(void *p) noexcept {
  if (p == nullptr)
    return;
  // The size must be read before free, while the block is still held.
  inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

} // namespace

void *operator new(std::size_t size) { return allocate(size, 0); }
void *operator new[](std::size_t size) { return allocate(size, 0); }
void *operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void *operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, std::size_t(a));
}
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace crossweave_bench {

std::size_t heapInUse() { return inUse.load(std::memory_order_relaxed); }
std::size_t heapPeak() { return peak.load(std::memory_order_relaxed); }
void resetHeapPeak() {
  peak.store(inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace crossweave_bench

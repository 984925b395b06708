// Counting allocation functions: each block carries its size in a header in
// front of it, so that freeing it can take the size off again.
#include "heap_counter.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {
// The replaced operators new and delete all go through CountedAlloc and CountedFree, which keep a
// running total of requested bytes and its highest value under one lock; ResetHeapPeak and
// HeapPeak work on the same two figures.
std::mutex g_heapLock;
std::size_t g_heapNow = 0;
std::size_t g_heapPeak = 0;
// As wide as the strictest ordinary alignment, so the pointer behind the header stays as aligned
// as malloc's own.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedAlloc(std::size_t n) {
  auto* base = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (base == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(base) = n;
  const std::lock_guard<std::mutex> lock(g_heapLock);
  g_heapNow += n;
  g_heapPeak = std::max(g_heapPeak, g_heapNow);
  return base + kHeader;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  auto* base = static_cast<unsigned char*>(p) - kHeader;
  {
    const std::lock_guard<std::mutex> lock(g_heapLock);
    // The size has to be read before free gives the header back.
    g_heapNow -= *reinterpret_cast<std::size_t*>(base);
  }
  std::free(base);
}
}  // namespace

namespace vokt::bench {

std::size_t ResetHeapPeak() {
  const std::lock_guard<std::mutex> lock(g_heapLock);
  // The peak restarts at the current total, not at zero: with 100 bytes held and 50 more taken, it
  // becomes 150.
  g_heapPeak = g_heapNow;
  return g_heapNow;
}

std::size_t HeapPeak() {
  const std::lock_guard<std::mutex> lock(g_heapLock);
  return g_heapPeak;
}

}  // namespace vokt::bench

void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

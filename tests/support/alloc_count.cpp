/*
 * Replaces the global operator new and delete with versions over malloc and free that add to one
 * process-wide counter. The array forms forward to the single-object ones, so each request counts
 * once.
 */
#include "support/alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic because allocations may come from several threads at once.
std::atomic<long> count{0};
}

namespace headless {
#if defined(__SANITIZE_ADDRESS__)
bool can_count_allocations() { return false; }
#else
bool can_count_allocations() { return true; }
#endif
long allocations() { return count.load(); }
}  // namespace headless

#if !defined(__SANITIZE_ADDRESS__)
// The replacements pair malloc with free; GCC cannot see that through the inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++count;
  // malloc(0) may return null, which would look like exhausted memory and throw.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++count;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

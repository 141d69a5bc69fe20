// Replaces the global operator new and delete of the test program (each form, so that every
// allocation and release meets the same heap) with malloc and free behind the fault switch.
#include "alloc_faults.h"

#include <cstdlib>
#include <new>

namespace {

size_t g_failFrom = 0;
size_t g_failTo = 0;
bool g_nothrowOnly = false;

long long g_allocationsToFailure = 0;  // 0: never
size_t g_countedFrom = 0;              // smaller allocations are not counted
bool g_reached = false;
size_t g_failedSize = 0;

bool NthFails(size_t n) {
  if (g_allocationsToFailure <= 0 || n < g_countedFrom || --g_allocationsToFailure != 0) {
    return false;
  }
  g_reached = true;
  g_failedSize = n;
  return true;
}

void* Allocate(size_t n, bool nothrow) noexcept {
  if (n >= g_failFrom && n < g_failTo && (nothrow || !g_nothrowOnly)) return nullptr;
  if (NthFails(n)) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void* AllocateOrThrow(size_t n) {
  void* p = Allocate(n, false);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void FailAllocations(size_t from, size_t to, bool nothrowOnly) {
  g_failFrom = from;
  g_failTo = to;
  g_nothrowOnly = nothrowOnly;
}

void FailNthAllocation(long long nth, size_t minBytes) {
  g_allocationsToFailure = nth;
  g_countedFrom = minBytes;
  g_reached = false;
}

bool AllocationFailureReached() {
  g_allocationsToFailure = 0;
  return g_reached;
}

size_t FailedAllocationSize() {
  return g_failedSize;
}

void* operator new(size_t n) {
  return AllocateOrThrow(n);
}
void* operator new[](size_t n) {
  return AllocateOrThrow(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, true);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, true);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

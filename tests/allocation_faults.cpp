// The test program's own operator new and delete, on malloc and free, with a failure on request.
#include "allocation_faults.h"

#include <cstdlib>
#include <new>

namespace {
long long g_allocationsToFailure = 0;  // 0: never
size_t g_countedFrom = 0;              // smaller allocations are not counted
bool g_reached = false;
size_t g_failedSize = 0;
}  // namespace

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
  if (g_allocationsToFailure > 0 && n >= g_countedFrom && --g_allocationsToFailure == 0) {
    g_reached = true;
    g_failedSize = n;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

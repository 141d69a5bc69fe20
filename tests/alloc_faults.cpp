// Replaces the global operator new and delete of the test program (each form, so that every
// allocation and release meets the same heap) with malloc and free behind the fault switch.
#include "alloc_faults.h"

#include <cstdlib>
#include <new>

namespace {

size_t g_failFrom = 0;
size_t g_failTo = 0;
bool g_nothrowOnly = false;

void* Allocate(size_t n, bool nothrow) noexcept {
  if (n >= g_failFrom && n < g_failTo && (nothrow || !g_nothrowOnly)) return nullptr;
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

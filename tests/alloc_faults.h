// A fault switch for the heap, for the tests: operator new of the test program fails for the
// chosen sizes as an exhausted heap would (std::bad_alloc, or null from the nothrow forms).
#pragma once
#include <cstddef>

// Makes every allocation of at least from and less than to bytes fail until the next call, or
// only those that ask for null instead of an exception; FailAllocations(0, 0) switches faults off.
void FailAllocations(size_t from, size_t to, bool nothrowOnly = false);

// A fault switch for the heap, for the tests: operator new of the test program fails as an
// exhausted heap would (std::bad_alloc, or null from the nothrow forms), either for a range of
// sizes or once, at the nth allocation.
#pragma once
#include <cstddef>

// Makes every allocation of at least from and less than to bytes fail until the next call, or
// only those that ask for null instead of an exception; FailAllocations(0, 0) switches faults off.
void FailAllocations(size_t from, size_t to, bool nothrowOnly = false);

// Arms the failure of the nth allocation from now of at least minBytes; 0 disarms it.
void FailNthAllocation(long long nth, size_t minBytes = 0);

// Whether the armed failure happened; disarms what is left of it.
bool AllocationFailureReached();

// The size of the allocation that was failed last.
size_t FailedAllocationSize();

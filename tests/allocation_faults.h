// Allocation failures on request for the tests: the program's operator new fails the Nth call
// after it is armed, once, as a machine out of memory would.
#pragma once
#include <cstddef>

// Arms the failure of the nth allocation from now of at least minBytes; 0 disarms it.
void FailNthAllocation(long long nth, size_t minBytes = 0);

// Whether the armed failure happened; disarms what is left of it.
bool AllocationFailureReached();

// The size of the allocation that was failed last.
size_t FailedAllocationSize();

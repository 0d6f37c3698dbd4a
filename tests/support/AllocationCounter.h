#pragma once

// Counts heap allocations made by the current thread while a scope is open. Link
// murk_test_support into a test binary to replace the global allocation functions.

#include <cstddef>

namespace murk::test
{

class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    /// Allocations (operator new and malloc-family calls through operator new) on this thread so far.
    size_t allocations() const noexcept;

private:
    size_t startCount;
    bool wasCounting;
};

} // namespace murk::test

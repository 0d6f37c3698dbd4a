/*
 * Replaces the global operator new and delete so that an open AllocationScope can count, per
 * thread, the allocations made through them. Every form of new goes to one of two helpers, which
 * bump a thread-local counter while counting is on and then take memory from malloc or
 * aligned_alloc; every form of delete passes the pointer to free. A scope notes the counter when
 * it opens and switches counting on; when it closes it restores the flag it found, so nested
 * scopes work.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local size_t count = 0;

    void* allocate (size_t size)
    {
        if (counting)
            ++count;

        // A zero-size request still asks malloc for one byte, so new returns a distinct non-null
        // pointer.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (size_t size, std::align_val_t alignment)
    {
        if (counting)
            ++count;

        auto a = static_cast<size_t> (alignment);
        // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 10
        // bytes at alignment 64 become ((10 + 63) / 64) * 64 = 64.
        if (auto* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (size_t size)                                   { return allocate (size); }
void* operator new[] (size_t size)                                 { return allocate (size); }
// The nothrow forms catch the bad_alloc of a failed malloc and return nullptr instead.
void* operator new (size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (size_t size, std::align_val_t a)               { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a)             { return allocateAligned (size, a); }
void operator delete (void* p) noexcept                            { std::free (p); }
void operator delete[] (void* p) noexcept                          { std::free (p); }
void operator delete (void* p, size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, size_t) noexcept                  { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept          { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept        { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept  { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { std::free (p); }

namespace murk::test
{

AllocationScope::AllocationScope() : startCount (count), wasCounting (counting)
{
    counting = true;
}

AllocationScope::~AllocationScope()
{
    counting = wasCounting;
}

size_t AllocationScope::allocations() const noexcept
{
    // The counter is never reset, so allocations inside a nested scope also count for the scope
    // around it.
    return count - startCount;
}

} // namespace murk::test

#pragma once

// Hashing of byte blocks.

#include <cstddef>
#include <cstdint>

namespace choc::hash
{

/// The XXH64 hash of `size` bytes at `data` with the given seed.
uint64_t xxHash64 (const void* data, size_t size, uint64_t seed);

} // namespace choc::hash

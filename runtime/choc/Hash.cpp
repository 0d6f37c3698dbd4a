/*
 * Forwards to the xxHash library, hashing zero bytes with the seed when the pointer is null.
 */
#include "choc/Hash.h"

#include <xxhash.h>

namespace choc::hash
{

uint64_t xxHash64 (const void* data, size_t size, uint64_t seed)
{
    static constexpr char nothing = 0;
    return XXH64 (data != nullptr ? data : &nothing, data != nullptr ? size : 0, seed);
}

} // namespace choc::hash

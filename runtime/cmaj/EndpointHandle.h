#pragma once

#include <cstdint>

namespace cmaj
{
    /// An engine's number for one of its endpoints; 0 means no such endpoint.
    using EndpointHandle = uint32_t;

    /// Result code of the performer slots that report one; 0 is success.
    using Result = int32_t;
}

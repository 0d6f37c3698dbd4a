#pragma once

// The tape engine's ten endpoints: their handles, the lookup from an endpoint ID to its handle,
// and the errors raised for a handle that a performer slot doesn't serve.

#include "cmaj/EndpointHandle.h"

#include <cstddef>

namespace performer
{

/// The fixed handle of each endpoint; 0 means no such endpoint.
namespace endpoints
{
    inline constexpr cmaj::EndpointHandle none         = 0;
    inline constexpr cmaj::EndpointHandle audioIn      = 1;
    inline constexpr cmaj::EndpointHandle drive        = 2;
    inline constexpr cmaj::EndpointHandle outGain      = 3;
    inline constexpr cmaj::EndpointHandle wowRate      = 4;
    inline constexpr cmaj::EndpointHandle wowDepth     = 5;
    inline constexpr cmaj::EndpointHandle flutterRate  = 6;
    inline constexpr cmaj::EndpointHandle flutterDepth = 7;
    inline constexpr cmaj::EndpointHandle noise        = 8;
    inline constexpr cmaj::EndpointHandle tone         = 9;
    inline constexpr cmaj::EndpointHandle audioOut     = 10;
}

/// The handle of the endpoint whose ID is exactly the `length` bytes at `name` (case-sensitive,
/// nothing trimmed; the text need not be zero-terminated), or 0 when there is none.
cmaj::EndpointHandle endpointHandleForName (const char* name, size_t length) noexcept;

/// Each throws std::runtime_error whose message is a fixed text followed by the handle in decimal.
[[noreturn]] void throwValueHandleError (cmaj::EndpointHandle);   // "Unknown value endpointHandle:"
[[noreturn]] void throwEventHandleError (cmaj::EndpointHandle);   // "Unknown event endpointHandle:"
[[noreturn]] void throwStreamHandleError (cmaj::EndpointHandle);  // "Unknown stream endpointHandle:"

} // namespace performer

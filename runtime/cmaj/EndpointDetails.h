#pragma once

// An endpoint as an engine's program details describe it, and the reader of the program
// details' endpoint lists.
//
// Program details describe each endpoint as an object with "endpointID", "endpointType"
// ("stream", "value" or "event"), its data type as "dataType" (one) or "dataTypes" (several),
// and optionally "annotation" and "purpose". A data type is an object with a "type" member:
//   "void", "bool", "int32", "int64", "float32", "float64", "string",
//   "vector" with "element" (a primitive type) and "size",
//   "array" with "element" and "size" (read as an array of that many elements),
//   "object" with "class" (its structure name) and "members" (an object of member types, in order).

#include "cmaj/EndpointHandle.h"
#include "choc/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace cmaj
{

enum class EndpointType { unknown, stream, value, event };

struct EndpointDetails
{
    std::string endpointID;
    EndpointType endpointType = EndpointType::unknown;
    bool isInput = false;

    /// The endpoint's data types, in their order. A stream's frame type is the first of them.
    std::vector<choc::value::Type> dataTypes;
    /// For each data type, a zero value of it (objects with all their members): the shape of the
    /// data that the engine takes or gives for that type.
    std::vector<choc::value::Value> zeroValues;

    /// The "annotation" object (void when the endpoint has none).
    choc::value::Value annotation;
    /// The "purpose" text, e.g. "audio in", "parameter", "midi in"; empty when absent.
    std::string purpose;

    /// The engine's handle for this endpoint. 0 until a renderer asks its engine for it.
    EndpointHandle handle = 0;

    bool isStream() const noexcept  { return endpointType == EndpointType::stream; }
    bool isValue() const noexcept   { return endpointType == EndpointType::value; }
    bool isEvent() const noexcept   { return endpointType == EndpointType::event; }

    /// A "parameter" event or value endpoint: the patch makes a PatchParameter for it.
    bool isParameter() const noexcept;
    /// An event endpoint with the purpose "midi in" (inputs) or "midi out" (outputs). Its events
    /// are objects with one int32 member holding the bytes as (byte0 << 16) | (byte1 << 8) | byte2.
    bool isMIDI() const noexcept;

    /// The stream's frame type (void for anything that isn't a stream).
    choc::value::Type getFrameType() const;

    /// Audio channels carried: 1 for a stream of float32 or float64, the element count for a
    /// stream of a vector of float32 or float64, and 0 for every other endpoint.
    uint32_t getNumAudioChannels() const;

    /// Index of the data type equal to `type`, or -1 when the endpoint has none.
    int findDataTypeIndex (const choc::value::Type& type) const noexcept;
};

using EndpointDetailsList = std::vector<EndpointDetails>;

/// Reads a program details endpoint list (the "inputs" or "outputs" array) into endpoint details,
/// marking each as an input or an output; a missing (void) list gives no endpoints. Throws std::runtime_error for a list that isn't an
/// array of endpoint objects, or for an endpoint without an ID or with an unreadable data type.
EndpointDetailsList readEndpointList (const choc::value::ValueView& list, bool areInputs);

/// Sum of getNumAudioChannels() over the list.
uint32_t countAudioChannels (const EndpointDetailsList&);

/// The endpoint with this ID, or null.
const EndpointDetails* findEndpoint (const EndpointDetailsList&, std::string_view endpointID) noexcept;

} // namespace cmaj

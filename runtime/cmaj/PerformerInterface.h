#pragma once

#include "choc/COM.h"
#include "cmaj/EndpointHandle.h"

namespace cmaj
{

/// Called for each event an output event endpoint produced during the last block.
using HandleOutputEventCallback = bool (*) (void* context, EndpointHandle, uint32_t dataTypeIndex,
                                            uint32_t frameOffset, const void* valueData, uint32_t valueDataSize);

/// One running instance of an engine's program. The slot order below is the interface.
struct PerformerInterface : public choc::com::Object
{
    virtual Result setBlockSize (uint32_t numFramesForNextBlock) = 0;
    virtual Result setInputFrames (EndpointHandle, const void* frameData, uint32_t numFrames) = 0;
    virtual Result setInputValue (EndpointHandle, const void* valueData, uint32_t numFramesToReachValue) = 0;
    virtual Result addInputEvent (EndpointHandle, uint32_t typeIndex, const void* eventData) = 0;
    virtual void copyOutputValue (EndpointHandle, void* destination) = 0;
    virtual Result copyOutputFrames (EndpointHandle, void* destination, uint32_t numFramesToCopy) = 0;
    virtual void iterateOutputEvents (EndpointHandle, void* context, HandleOutputEventCallback) = 0;
    virtual Result reset() = 0;
    virtual Result advance() = 0;
    virtual const char* getStringForHandle (uint32_t stringHandle, size_t& stringLength) = 0;
    virtual uint32_t getXRuns() = 0;
    virtual uint32_t getMaximumBlockSize() = 0;
    virtual uint32_t getEventBufferSize() = 0;
    virtual double getLatency() = 0;
    virtual const char* getRuntimeError() = 0;
    virtual ~PerformerInterface() = default;
};

} // namespace cmaj

#pragma once

// Drives a performer with host-style audio: non-interleaved channel buffers of any length, MIDI
// messages with frame positions, and events or values posted from any thread.

#include "cmaj/ClientEventQueue.h"
#include "cmaj/EndpointDetails.h"
#include "cmaj/InputEventQueue.h"
#include "cmaj/PerformerInterface.h"
#include "choc/COM.h"
#include "choc/MIDI.h"

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace cmaj
{

/// Receives each MIDI message that the engine emits, with its frame index within the host block.
using HandleMIDIMessageFn = std::function<void (uint32_t frameIndex,
                                                choc::midi::Message<choc::midi::MIDIMessageStorageView>)>;

/// A short MIDI message waiting to be delivered at a frame of the next block.
struct MIDIInputMessage
{
    uint32_t frameIndex = 0;
    uint8_t bytes[3] = {};
    uint8_t size = 0;
};

class AudioMIDIPerformer
{
public:
    /// The longest sub-block handed to a performer, whatever the performer's own maximum.
    static constexpr uint32_t maxFramesPerSubBlock = 512;

    /// Takes over a performer reference. `inputs` and `outputs` are the engine's endpoints with
    /// their handles filled in. Allocates the interleaving buffers for the audio streams; after this
    /// nothing allocates. Build thread.
    AudioMIDIPerformer (choc::com::Ptr<PerformerInterface>, EndpointDetailsList inputs, EndpointDetailsList outputs);
    ~AudioMIDIPerformer();

    AudioMIDIPerformer (const AudioMIDIPerformer&) = delete;
    AudioMIDIPerformer& operator= (const AudioMIDIPerformer&) = delete;

    /// Frames per sub-block: the smaller of the performer's maximum block size and 512.
    uint32_t getMaximumBlockSize() const noexcept   { return maxBlockSize; }
    /// What the performer reported when this object was made.
    uint32_t getEventBufferSize() const noexcept    { return eventBufferSize; }
    double getLatency() const noexcept              { return latency; }

    const EndpointDetailsList& getInputEndpoints() const noexcept   { return inputEndpoints; }
    const EndpointDetailsList& getOutputEndpoints() const noexcept  { return outputEndpoints; }

    /// Queues a value for the event endpoint with this ID, delivered at the start of the next
    /// sub-block. Refuses (returns false) an ID that isn't an input, an endpoint that isn't an event
    /// endpoint, a value whose type the endpoint doesn't take, and a full queue. Never waits and
    /// allocates nothing: any thread, the audio thread included.
    bool postEvent (std::string_view endpointID, const choc::value::ValueView&) noexcept;

    /// Queues packed event data for an event endpoint by handle and data type index (any thread).
    bool postEvent (EndpointHandle, uint32_t typeIndex, const void* data, uint32_t size) noexcept;
    /// Queues packed data as the new value of a value endpoint (any thread).
    bool postValue (EndpointHandle, const void* data, uint32_t size, uint32_t framesToReachValue) noexcept;

    /// Renders `numFrames` frames in place. Reads `numInputChannels` channels of `channels`,
    /// spread over the audio input streams in endpoint order (missing ones read as silence), and
    /// writes `numOutputChannels` channels back, taken from the audio output streams in endpoint
    /// order (channels beyond them are cleared). `midiIn` must be in frame order; messages for
    /// frames at or past `numFrames` are delivered before the last sub-block.
    ///
    /// The block is cut into sub-blocks of at most getMaximumBlockSize() frames, and also at the
    /// frame of each MIDI message. For each sub-block: setBlockSize, the input frames, the due
    /// MIDI messages, every queued event and value, advance, the output frames, then the emitted
    /// MIDI messages to `midiOut` and the other output events to the client-event queue.
    ///
    /// Audio thread only. Allocates nothing and takes no lock; exceptions from the performer pass
    /// to the caller, leaving the rest of the block unrendered.
    void process (float* const* channels, uint32_t numInputChannels, uint32_t numOutputChannels,
                  uint32_t numFrames, std::span<const MIDIInputMessage> midiIn, const HandleMIDIMessageFn& midiOut);

    PerformerInterface& getPerformer() const noexcept   { return *performer; }

    /// Where parameter changes and the events of the output event endpoints (other than MIDI)
    /// go: process posts every such event there with its frame within the host block.
    ClientEventQueue& getClientEventQueue() noexcept   { return clientEventQueue; }

private:
    struct AudioStream;

    void renderSubBlock (float* const* channels, uint32_t numInputChannels, uint32_t numOutputChannels,
                         uint32_t startFrame, uint32_t numFrames, std::span<const MIDIInputMessage> dueMIDI,
                         const HandleMIDIMessageFn& midiOut);

    choc::com::Ptr<PerformerInterface> performer;
    EndpointDetailsList inputEndpoints, outputEndpoints;
    std::vector<AudioStream> audioInputs, audioOutputs;
    std::vector<EndpointHandle> midiInputs, midiOutputs, otherEventOutputs;
    InputEventQueue eventQueue;
    ClientEventQueue clientEventQueue;
    uint32_t maxBlockSize = 0, eventBufferSize = 0;
    double latency = 0;
};

} // namespace cmaj

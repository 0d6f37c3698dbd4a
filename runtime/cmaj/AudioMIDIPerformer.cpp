/*
 * Runs a performer for a host that hands over audio as separate float channels, shared by input
 * and output, together with timestamped MIDI. The constructor gives each audio endpoint a run of
 * consecutive host channels and an interleaving buffer sized for the clamped maximum block.
 * process cuts the host block into sub-blocks that end at the next MIDI time or after maxBlockSize
 * frames. renderSubBlock then interleaves the inputs, feeds the MIDI and any events or values
 * queued in eventQueue, advances the engine and deinterleaves the outputs. MIDI output reaches the
 * caller's callback and other event output goes to clientEventQueue, with times measured from the
 * host block's start.
 */
#include "cmaj/AudioMIDIPerformer.h"

#include <algorithm>
#include <cstring>

namespace cmaj
{

/// One audio stream endpoint, its place among the host's channels and its interleaving buffer.
struct AudioMIDIPerformer::AudioStream
{
    EndpointHandle handle = 0;
    // Streams take host channels in endpoint order, so firstChannel of one stream is the previous
    // stream's firstChannel plus its numChannels.
    uint32_t firstChannel = 0, numChannels = 0;
    bool isFloat64 = false;
    // Raw storage that holds either floats or doubles, chosen by isFloat64 and reached through
    // data().
    std::vector<std::byte> frames;

    template <typename Sample>
    Sample* data() noexcept   { return reinterpret_cast<Sample*> (frames.data()); }
};

namespace
{
    // Endpoints with no audio channels are skipped and use up no host channel: a mono input
    // followed by a stereo one gets channel 0 and channels 1 to 2.
    template <typename Stream>
    std::vector<Stream> makeAudioStreams (const EndpointDetailsList& endpoints, uint32_t maxFrames)
    {
        std::vector<Stream> streams;
        uint32_t channel = 0;

        for (auto& e : endpoints)
        {
            if (auto numChannels = e.getNumAudioChannels(); numChannels != 0)
            {
                auto frameType = e.getFrameType();
                bool isFloat64 = frameType.isFloat64() || (frameType.isVector() && frameType.getElementType().isFloat64());

                Stream s;
                s.handle = e.handle;
                s.firstChannel = channel;
                s.numChannels = numChannels;
                s.isFloat64 = isFloat64;
                // The buffer holds maxFrames frames of every channel, so 512 frames of float
                // stereo take 512 * 2 * 4 = 4096 bytes.
                s.frames.resize (size_t (maxFrames) * numChannels * (isFloat64 ? sizeof (double) : sizeof (float)));
                streams.push_back (std::move (s));
                channel += numChannels;
            }
        }

        return streams;
    }

    std::vector<EndpointHandle> findMIDIEndpoints (const EndpointDetailsList& endpoints)
    {
        std::vector<EndpointHandle> handles;

        for (auto& e : endpoints)
            if (e.isMIDI())
                handles.push_back (e.handle);

        return handles;
    }

    // Engine channels that lie past the host's channel count are filled with silence. A stereo
    // stream at firstChannel 1 on a 2-channel host skips the fast path, because 1 + 2 > 2, then
    // copies channel 1 and zeroes the second.
    template <typename Sample>
    void interleave (Sample* dest, float* const* channels, uint32_t numHostChannels,
                     uint32_t firstChannel, uint32_t numChannels, uint32_t startFrame, uint32_t numFrames) noexcept
    {
        if (numChannels == 2 && firstChannel + 2 <= numHostChannels) // the common stereo case, in one pass
        {
            auto* left = channels[firstChannel] + startFrame;
            auto* right = channels[firstChannel + 1] + startFrame;

            for (size_t i = 0; i < numFrames; ++i)
            {
                dest[i * 2] = static_cast<Sample> (left[i]);
                dest[i * 2 + 1] = static_cast<Sample> (right[i]);
            }

            return;
        }

        for (uint32_t c = 0; c < numChannels; ++c)
        {
            auto hostChannel = firstChannel + c;

            if (hostChannel < numHostChannels)
            {
                auto* source = channels[hostChannel] + startFrame;

                for (uint32_t i = 0; i < numFrames; ++i)
                    dest[i * numChannels + c] = static_cast<Sample> (source[i]);
            }
            else
            {
                for (uint32_t i = 0; i < numFrames; ++i)
                    dest[i * numChannels + c] = 0;
            }
        }
    }

    // Engine channels with no host channel to go to are dropped, and the loop stops at the first
    // one of them.
    template <typename Sample>
    void deinterleave (const Sample* source, float* const* channels, uint32_t numHostChannels,
                       uint32_t firstChannel, uint32_t numChannels, uint32_t startFrame, uint32_t numFrames) noexcept
    {
        if (numChannels == 2 && firstChannel + 2 <= numHostChannels)
        {
            auto* left = channels[firstChannel] + startFrame;
            auto* right = channels[firstChannel + 1] + startFrame;

            for (size_t i = 0; i < numFrames; ++i)
            {
                left[i] = static_cast<float> (source[i * 2]);
                right[i] = static_cast<float> (source[i * 2 + 1]);
            }

            return;
        }

        for (uint32_t c = 0; c < numChannels && firstChannel + c < numHostChannels; ++c)
        {
            auto* dest = channels[firstChannel + c] + startFrame;

            for (uint32_t i = 0; i < numFrames; ++i)
                dest[i] = static_cast<float> (source[i * numChannels + c]);
        }
    }

    /// A MIDI event as engines take and give it: the bytes packed into one int32.
    int32_t packMIDI (const MIDIInputMessage& m) noexcept
    {
        // The three bytes sit in the low 24 bits, so a note-on of 0x90 0x3C 0x64 packs to
        // 0x903C64.
        return static_cast<int32_t> ((uint32_t (m.bytes[0]) << 16) | (uint32_t (m.bytes[1]) << 8) | m.bytes[2]);
    }

    // Holds only a reference to the callback; it lives on the stack for the length of one
    // iterateOutputEvents call.
    struct MIDIOutputContext
    {
        const HandleMIDIMessageFn& callback;
        uint32_t startFrame;
    };

    // Events shorter than an int32 are ignored. Frame offsets count from the sub-block, so
    // startFrame is added to place each one within the host block.
    bool handleMIDIOutputEvent (void* context, EndpointHandle, uint32_t, uint32_t frameOffset,
                                const void* valueData, uint32_t valueDataSize)
    {
        auto& ctx = *static_cast<MIDIOutputContext*> (context);

        if (valueDataSize >= sizeof (int32_t) && ctx.callback)
        {
            uint32_t packed;
            std::memcpy (&packed, valueData, sizeof (packed));
            // Reverses packMIDI, taking the byte order from the top of the 24 bits down.
            uint8_t bytes[3] = { uint8_t (packed >> 16), uint8_t (packed >> 8), uint8_t (packed) };
            ctx.callback (ctx.startFrame + frameOffset, choc::midi::createMessageView (bytes, sizeof (bytes)));
        }

        return true;
    }

    struct OutputEventContext
    {
        ClientEventQueue& queue;
        uint32_t startFrame;
    };

    // Other events are handed over as their raw packed data, with the same shift from sub-block
    // time to host-block time.
    bool handleOtherOutputEvent (void* context, EndpointHandle handle, uint32_t typeIndex, uint32_t frameOffset,
                                 const void* valueData, uint32_t valueDataSize)
    {
        auto& ctx = *static_cast<OutputEventContext*> (context);
        ctx.queue.postOutputEvent (handle, typeIndex, ctx.startFrame + frameOffset, valueData, valueDataSize);
        return true;
    }
}

AudioMIDIPerformer::AudioMIDIPerformer (choc::com::Ptr<PerformerInterface> p, EndpointDetailsList inputs, EndpointDetailsList outputs)
    : performer (std::move (p)), inputEndpoints (std::move (inputs)), outputEndpoints (std::move (outputs))
{
    // An engine maximum of 0 becomes 1 and a large one is capped at maxFramesPerSubBlock. Every
    // buffer is sized by this value, and process never makes a sub-block longer than it.
    maxBlockSize = std::clamp (performer->getMaximumBlockSize(), 1u, maxFramesPerSubBlock);
    eventBufferSize = performer->getEventBufferSize();
    latency = performer->getLatency();

    audioInputs  = makeAudioStreams<AudioStream> (inputEndpoints, maxBlockSize);
    audioOutputs = makeAudioStreams<AudioStream> (outputEndpoints, maxBlockSize);
    midiInputs   = findMIDIEndpoints (inputEndpoints);
    midiOutputs  = findMIDIEndpoints (outputEndpoints);

    // Event endpoints that are not MIDI are gathered apart, because their output goes to
    // clientEventQueue and not to the MIDI callback.
    for (auto& e : outputEndpoints)
        if (e.isEvent() && ! e.isMIDI())
            otherEventOutputs.push_back (e.handle);
}

AudioMIDIPerformer::~AudioMIDIPerformer() = default;

// False for an unknown or non-event endpoint, a type the endpoint does not take, a packed size
// that differs from the endpoint's zero value for that type, or more than 1024 bytes.
bool AudioMIDIPerformer::postEvent (std::string_view endpointID, const choc::value::ValueView& view) noexcept
{
    auto* endpoint = findEndpoint (inputEndpoints, endpointID);

    if (endpoint == nullptr || ! endpoint->isEvent())
        return false;

    auto& value = view.value();
    auto typeIndex = endpoint->findDataTypeIndex (value.getType());

    if (typeIndex < 0)
        return false;

    try
    {
        auto size = value.getPackedSize();

        if (size != endpoint->zeroValues[size_t (typeIndex)].getPackedSize())
            return false;

        // A fixed stack buffer, so that posting needs no heap allocation.
        alignas (16) std::byte packed[1024];

        if (size > sizeof (packed))
            return false;

        value.writePacked (packed);
        return eventQueue.postEvent (endpoint->handle, static_cast<uint32_t> (typeIndex), packed, static_cast<uint32_t> (size));
    }
    catch (...) // a value that has no packed form
    {
        return false;
    }
}

bool AudioMIDIPerformer::postEvent (EndpointHandle handle, uint32_t typeIndex, const void* data, uint32_t size) noexcept
{
    return eventQueue.postEvent (handle, typeIndex, data, size);
}

bool AudioMIDIPerformer::postValue (EndpointHandle handle, const void* data, uint32_t size, uint32_t framesToReachValue) noexcept
{
    return eventQueue.postValue (handle, data, size, framesToReachValue);
}

void AudioMIDIPerformer::process (float* const* channels, uint32_t numInputChannels, uint32_t numOutputChannels,
                                  uint32_t numFrames, std::span<const MIDIInputMessage> midiIn, const HandleMIDIMessageFn& midiOut)
{
    // MIDI must be sorted by frameIndex. With 256 frames, maxBlockSize 128 and messages at frames
    // 0, 50 and 300, the sub-blocks are 0–50 carrying the first message, 50–178 carrying the
    // second and 178–256 carrying the third. With zero frames nothing is rendered and no MIDI is
    // sent.
    uint32_t frame = 0;
    size_t nextMIDI = 0;

    while (frame < numFrames)
    {
        auto end = std::min (numFrames, frame + maxBlockSize);
        auto firstDue = nextMIDI;

        // Takes the messages due at or before the sub-block's start; the first later one ends the
        // sub-block.
        while (nextMIDI < midiIn.size() && midiIn[nextMIDI].frameIndex <= frame)
            ++nextMIDI;

        if (nextMIDI < midiIn.size())
            end = std::min (end, midiIn[nextMIDI].frameIndex);

        if (end == numFrames)
            nextMIDI = midiIn.size(); // whatever lies beyond the block goes with its last sub-block

        renderSubBlock (channels, numInputChannels, numOutputChannels, frame, end - frame,
                        midiIn.subspan (firstDue, nextMIDI - firstDue), midiOut);
        frame = end;
    }
}

void AudioMIDIPerformer::renderSubBlock (float* const* channels, uint32_t numInputChannels, uint32_t numOutputChannels,
                                         uint32_t startFrame, uint32_t numFrames, std::span<const MIDIInputMessage> dueMIDI,
                                         const HandleMIDIMessageFn& midiOut)
{
    // Set on every sub-block because the lengths change with the MIDI times.
    performer->setBlockSize (numFrames);

    for (auto& s : audioInputs)
    {
        if (s.isFloat64)
            interleave (s.data<double>(), channels, numInputChannels, s.firstChannel, s.numChannels, startFrame, numFrames);
        else
            interleave (s.data<float>(), channels, numInputChannels, s.firstChannel, s.numChannels, startFrame, numFrames);

        performer->setInputFrames (s.handle, s.frames.data(), numFrames);
    }

    for (auto& message : dueMIDI)
    {
        auto packed = packMIDI (message);

        // Each message goes to every MIDI input endpoint, not just to one.
        for (auto handle : midiInputs)
            performer->addInputEvent (handle, 0, &packed);
    }

    // For value entries typeIndexOrFrames is the number of frames to reach the value; for events
    // it is the type index.
    eventQueue.drain ([this] (const InputEventQueue::Entry& e)
    {
        if (e.isValue)
            performer->setInputValue (e.handle, e.data, e.typeIndexOrFrames);
        else
            performer->addInputEvent (e.handle, e.typeIndexOrFrames, e.data);
    });

    performer->advance();

    uint32_t numChannelsWritten = 0;

    for (auto& s : audioOutputs)
    {
        performer->copyOutputFrames (s.handle, s.frames.data(), numFrames);

        if (s.isFloat64)
            deinterleave (s.data<double>(), channels, numOutputChannels, s.firstChannel, s.numChannels, startFrame, numFrames);
        else
            deinterleave (s.data<float>(), channels, numOutputChannels, s.firstChannel, s.numChannels, startFrame, numFrames);

        // Streams fill consecutive channels, so the end of the last one marks where the engine's
        // output stops.
        numChannelsWritten = s.firstChannel + s.numChannels;
    }

    // Input and output share the channel buffers, so channels that no output stream writes are
    // cleared; otherwise the input audio would remain in them.
    for (auto c = numChannelsWritten; c < numOutputChannels; ++c)
        std::fill_n (channels[c] + startFrame, numFrames, 0.0f);

    if (! midiOutputs.empty())
    {
        MIDIOutputContext context { midiOut, startFrame };

        for (auto handle : midiOutputs)
            performer->iterateOutputEvents (handle, &context, handleMIDIOutputEvent);
    }

    if (! otherEventOutputs.empty())
    {
        // Events from every non-MIDI output are posted in the order of otherEventOutputs, one
        // endpoint after another.
        OutputEventContext context { clientEventQueue, startFrame };

        for (auto handle : otherEventOutputs)
            performer->iterateOutputEvents (handle, &context, handleOtherOutputEvent);
    }
}

} // namespace cmaj

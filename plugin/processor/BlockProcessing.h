/*
 * Keeps the patch's playback settings in step with the host and runs each audio block through the
 * current renderer. Both prepareToPlay and applyBusLayouts lead into applyRateAndBlockSize, which
 * rebuilds the patch only when the rate, the block size or a main-bus channel count differs from
 * what the patch already holds. processBlock queues the incoming MIDI and the host's transport for
 * the renderer, processes the audio, then refills the MIDI buffer with the patch's short outgoing
 * messages. patchLock must allow the same thread to lock it again, since prepareToPlay holds it
 * while calling applyRateAndBlockSize.
 */
#pragma once

// Activation, bus layouts and block processing.

#include "plugin/JUCEPluginBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <mutex>

namespace cmaj::plugin
{

namespace detail
{
    /// The length of a short MIDI message from its first byte; 0 for a byte that starts none.
    constexpr uint32_t getShortMessageLength (uint8_t firstByte) noexcept
    {
        // Data bytes (below 0x80) start no message, so they give 0. Status bytes 0x80-0xbf give
        // three bytes, 0xc0-0xdf give two, and 0xe0-0xef give three.
        if (firstByte < 0x80)   return 0;
        if (firstByte < 0xc0)   return 3;
        if (firstByte < 0xe0)   return 2;
        if (firstByte < 0xf0)   return 3;
        // Of the system bytes, 0xf1 and 0xf3 carry one data byte and 0xf2 carries two; every other
        // system byte counts as one byte, so 0xf8 gives 1.
        if (firstByte == 0xf1 || firstByte == 0xf3)   return 2;
        if (firstByte == 0xf2)  return 3;
        return 1;
    }

    // Only the first bus counts, and no bus at all gives 0, so a patch without audio input gets 0
    // input channels.
    inline uint32_t getMainBusChannels (const juce::Array<juce::AudioChannelSet>& buses) noexcept
    {
        return buses.isEmpty() ? 0u : static_cast<uint32_t> (buses.getReference (0).size());
    }
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    std::scoped_lock lock (patchLock);
    // The settings from before the call show whether applyRateAndBlockSize changed anything; if it
    // did, it has already rebuilt the patch.
    auto playbackBefore = patch->getPlaybackParams();
    applyRateAndBlockSize (sampleRate, static_cast<uint32_t> (maximumBlockSize));

    // An activation after a deactivation starts the sound afresh even when nothing changed, so
    // that its first block holds nothing of the audio from before. The engine resets in place:
    // no rebuild, so no patch change for the host or the page.
    if (deactivated.exchange (false) && patch->getPlaybackParams() == playbackBefore && ! patch->resetPerformer())
        patch->rebuild();
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::applyBusLayouts (const BusesLayout& layout)
{
    // The base class applies the layout first, so getBusesLayout inside applyRateAndBlockSize sees
    // the new channel counts; its result is returned even when the patch keeps its settings.
    auto applied = juce::AudioProcessor::applyBusLayouts (layout);
    applyRateAndBlockSize (getSampleRate(), static_cast<uint32_t> (getBlockSize()));
    return applied;
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::applyRateAndBlockSize (double sampleRate, uint32_t blockSize)
{
    std::scoped_lock lock (patchLock);
    auto layout = getBusesLayout();

    // For example, 48000 Hz, 512 frames and a stereo bus in each direction give {48000, 512, 2,
    // 2}.
    cmaj::Patch::PlaybackParams playback { sampleRate, blockSize,
                                           detail::getMainBusChannels (layout.inputBuses),
                                           detail::getMainBusChannels (layout.outputBuses) };

    // Equal settings skip the rebuild, so repeated prepareToPlay calls with unchanged values leave
    // the renderer as it is.
    if (playback == patch->getPlaybackParams())
        return;

    // The settings are stored before the rebuild so that the new renderer is built for them.
    patch->setPlaybackParams (playback);
    patch->rebuild();
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    // Suspension comes first: a renderer swap suspends processing (under the callback lock that
    // this block holds) before it releases the old renderer, so only a block that finds processing
    // running may look at the renderer.
    auto renderer = isSuspended() ? nullptr : patch->getCurrentRenderer();

    // A missing renderer, a missing performer or a build error gives a silent block and drops its
    // MIDI rather than passing the input through.
    if (renderer == nullptr || renderer->performer == nullptr || renderer->errors.hasErrors())
    {
        audio.clear();
        midi.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    // Timeline events are posted before process runs, so the patch sees this block's transport
    // state when it renders.
    if (auto playHead = getPlayHead())
        sendTimeline (*playHead);

    auto channels = audio.getArrayOfWritePointers();
    auto numFrames = static_cast<uint32_t> (audio.getNumSamples());

    // Each incoming event is queued at its sample position, then the buffer is emptied so that
    // afterwards it carries only the patch's output.
    for (const auto event : midi)
        patch->addMIDIMessage (static_cast<uint32_t> (event.samplePosition), event.data, static_cast<uint32_t> (event.numBytes));

    midi.clear();

    patch->process (channels, numFrames, [&midi] (uint32_t frame, choc::midi::Message<choc::midi::MIDIMessageStorageView> message)
    {
        // Each message is copied into three zero-filled bytes: a longer one is cut, and an empty
        // one reads as status 0, gets length 0 and is dropped. For example, a 0x90 note-on keeps
        // all three bytes, while a 0xc0 program change keeps two.
        uint8_t bytes[3] = {};

        for (size_t i = 0; i < message.size() && i < 3; ++i)
            bytes[i] = message[i];

        if (auto length = detail::getShortMessageLength (bytes[0]); length > 0)
            midi.addEvent (bytes, static_cast<int> (length), static_cast<int> (frame));
    });
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::sendTimeline (juce::AudioPlayHead& playHead)
{
    // Nothing is posted unless the renderer has timeline endpoints and the host reports a
    // position.
    auto renderer = patch->getCurrentRenderer();

    if (renderer == nullptr || ! renderer->hasTimelineEndpoints)
        return;

    auto position = playHead.getPosition();

    if (! position.hasValue())
        return;

    // A member is written only when the endpoint's value object already has it, so a patch struct
    // without barStartQuarterNote never receives one.
    auto set = [] (choc::value::Value& object, std::string_view member, choc::value::Value value)
    {
        if (object.hasObjectMember (member))
            object.getMember (member) = std::move (value);
    };

    // The endpoint's whole stored value is posted, so any field the host leaves out this block
    // keeps the value posted before.
    auto post = [&renderer] (cmaj::Patch::PatchRenderer::TimelineEndpoint& endpoint)
    {
        renderer->performer->postEvent (endpoint.endpointID, endpoint.value);
    };

    if (auto& endpoint = renderer->timeSignature; endpoint)
    {
        // Time signature, tempo and position are posted only when the host supplies them, while
        // transport state is posted on every block that reaches here.
        if (auto signature = position->getTimeSignature())
        {
            set (endpoint.value, "numerator", static_cast<int32_t> (signature->numerator));
            set (endpoint.value, "denominator", static_cast<int32_t> (signature->denominator));
            post (endpoint);
        }
    }

    if (auto& endpoint = renderer->tempo; endpoint)
    {
        if (auto bpm = position->getBpm())
        {
            set (endpoint.value, "bpm", static_cast<float> (*bpm));
            post (endpoint);
        }
    }

    if (auto& endpoint = renderer->transportState; endpoint)
    {
        // Playing, recording and looping go into bits 0 to 2, so playing while looping gives 1 | 4
        // = 5.
        int32_t flags = (position->getIsPlaying() ? 1 : 0) | (position->getIsRecording() ? 2 : 0) | (position->getIsLooping() ? 4 : 0);
        set (endpoint.value, "flags", flags);
        post (endpoint);
    }

    if (auto& endpoint = renderer->position; endpoint)
    {
        // Position needs a sample time; missing quarter-note values fall back to 0.0.
        if (auto frame = position->getTimeInSamples())
        {
            set (endpoint.value, "frameIndex", static_cast<int64_t> (*frame));
            set (endpoint.value, "quarterNote", position->getPpqPosition().orFallback (0.0));
            set (endpoint.value, "barStartQuarterNote", position->getPpqPositionOfLastBarStart().orFallback (0.0));
            post (endpoint);
        }
    }
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::acceptsMidi() const
{
    // Before any renderer exists, the processor claims MIDI input; MIDI output and MIDI-effect
    // status both need a renderer.
    auto renderer = patch->getCurrentRenderer();
    return renderer == nullptr || renderer->hasMIDIInput;
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::producesMidi() const
{
    auto renderer = patch->getCurrentRenderer();
    return renderer != nullptr && renderer->hasMIDIOutput;
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::isMidiEffect() const
{
    auto renderer = patch->getCurrentRenderer();
    // A MIDI effect here means a patch with MIDI input and no audio output channels.
    return renderer != nullptr && renderer->hasMIDIInput && renderer->numAudioOutputChannels == 0;
}

} // namespace cmaj::plugin

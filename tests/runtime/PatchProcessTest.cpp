/*
 * Tests `Patch::process` with a recording engine that logs every performer call, and compares its
 * audio with the tape engine driven directly. The tests cover splitting a host block into
 * sub-blocks of at most 512 frames, cutting them at MIDI frames, and the order of calls in each
 * sub-block. They also check when queued events are delivered, how exceptions from the engine are
 * handled, how MIDI out is reported, and how host channel counts are mapped. The last tests check
 * that the audio path allocates nothing and that a full event queue drops events without waiting.
 */
#include "TestPatch.h"
#include "AllocationCounter.h"
#include "DirectEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using murk::test::PerformerCall;
using Kind = murk::test::PerformerCall::Kind;

namespace
{
    /// A stereo test signal, one vector per channel.
    std::vector<std::vector<float>> createSignal (uint32_t numFrames)
    {
        // The two channels have different frequencies and phases, so a swapped or duplicated
        // channel would change the output.
        std::vector<std::vector<float>> signal (2, std::vector<float> (numFrames));

        for (uint32_t i = 0; i < numFrames; ++i)
        {
            signal[0][i] = 0.6f * std::sin (0.031f * static_cast<float> (i));
            signal[1][i] = 0.4f * std::sin (0.017f * static_cast<float> (i) + 1.0f);
        }

        return signal;
    }

    /// The tape engine driven through its slots directly, in blocks of the given sizes.
    std::vector<std::vector<float>> renderDirectly (const std::vector<std::vector<float>>& input, std::vector<uint32_t> blocks)
    {
        // Each block is interleaved into a buffer of 1024 floats (512 stereo frames), processed in
        // place, then split back into channels. Each block must be at most 512 frames, and the
        // sizes must sum to no more than the input length.
        auto p = murk::test::createDirectPerformer (44100);
        std::vector<std::vector<float>> output (2, std::vector<float> (input[0].size()));
        std::vector<float> interleaved (1024);
        uint32_t position = 0;

        for (auto n : blocks)
        {
            for (uint32_t i = 0; i < n; ++i)
            {
                interleaved[i * 2] = input[0][position + i];
                interleaved[i * 2 + 1] = input[1][position + i];
            }

            murk::test::processDirectly (*p, interleaved.data(), interleaved.data(), n, n);

            for (uint32_t i = 0; i < n; ++i)
            {
                output[0][position + i] = interleaved[i * 2];
                output[1][position + i] = interleaved[i * 2 + 1];
            }

            position += n;
        }

        return output;
    }

    struct RecordingPatch
    {
        RecordingPatch (uint32_t numInputChannels = 2, uint32_t numOutputChannels = 2)
        {
            // The factory is installed before loading so the renderer uses the recording engine.
            // Tests change `options` after loading and expect the change to take effect.
            patch.createEngine = murk::test::createRecordingEngineFactory (options, log);
            patch.setPlaybackParams ({ 44100, 1000, numInputChannels, numOutputChannels });
        }

        void load()
        {
            ASSERT_TRUE (patch.loadPatch (murk::test::createTestLoadParams()));
            // Clears the calls made during loading. The initial parameter events are still queued
            // and show up in the first processed sub-block.
            log.calls.clear();
        }

        // Collects the sub-block sizes in order from the logged `setBlockSize` calls.
        std::vector<uint32_t> blockSizes() const
        {
            std::vector<uint32_t> sizes;

            for (auto& c : log.calls)
                if (c.kind == Kind::setBlockSize)
                    sizes.push_back (c.number);

            return sizes;
        }

        murk::test::RecordingEngineOptions options;
        murk::test::PerformerCallLog log;
        cmaj::Patch patch;
    };

    const std::string midiEndpoint = R"({"endpointID": "midiIn", "endpointType": "event", "purpose": "midi in",
        "dataType": {"type": "object", "class": "std::midi::Message", "members": {"message": {"type": "int32"}}}})";
}

TEST (PatchProcess, ABlockOf1000FramesRendersAs512And488LikeTheEngineItself)
{
    RecordingPatch r;
    r.load();

    auto input = createSignal (1000);
    auto buffer = input;
    float* channels[] = { buffer[0].data(), buffer[1].data() };
    // 1000 frames are more than one sub-block can hold, so the patch must split them into 512 and
    // 488, matching the direct render bit for bit.
    r.patch.process (channels, 1000, {});

    EXPECT_EQ (r.blockSizes(), (std::vector<uint32_t> { 512, 488 }));
    auto expected = renderDirectly (input, { 512, 488 });

    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 1000; ++i)
            ASSERT_EQ (buffer[c][i], expected[c][i]) << "channel " << c << " frame " << i;

    // The order of calls within the second sub-block.
    std::vector<Kind> kinds;
    // Skips the first sub-block, which made four calls and delivered the eight initial events, and
    // leaves only the second sub-block's calls.
    for (auto it = r.log.calls.begin() + 4 + 8; it != r.log.calls.end(); ++it)   // 4 calls and the 8 initial events
        kinds.push_back (it->kind);

    EXPECT_EQ (kinds, (std::vector<Kind> { Kind::setBlockSize, Kind::setInputFrames, Kind::advance, Kind::copyOutputFrames }));
}

TEST (PatchProcess, EventsArriveAtTheStartOfTheNextSubBlock)
{
    RecordingPatch r;
    r.load();
    auto drive = r.patch.findParameter ("drive");

    // A change made during the first advance can only be queued. It must be delivered at the start
    // of the second sub-block, before its advance.
    r.options.onAdvance = [&] (uint32_t index)
    {
        if (index == 0)   // during the first sub-block
            drive->setValue (20.0f, false);
    };

    auto buffer = createSignal (1000);
    float* channels[] = { buffer[0].data(), buffer[1].data() };
    r.patch.process (channels, 1000, {});

    const std::vector<PerformerCall> secondSubBlock =
    {
        { Kind::setBlockSize, 0, 488 },
        { Kind::setInputFrames, 1, 488 },
        { Kind::addInputEvent, 2, std::bit_cast<uint32_t> (20.0f), 20.0f },
        { Kind::advance },
        { Kind::copyOutputFrames, 10, 488 },
    };

    ASSERT_GE (r.log.calls.size(), secondSubBlock.size());
    // The last five calls must be exactly the second sub-block, with the drive event sent after
    // the input frames and before the advance.
    EXPECT_EQ (std::vector<PerformerCall> (r.log.calls.end() - 5, r.log.calls.end()), secondSubBlock);
}

TEST (PatchProcess, AnExceptionEndsTheBlockAndIsWrittenToStandardError)
{
    RecordingPatch r;
    r.load();
    auto buffer = createSignal (1000);
    float* channels[] = { buffer[0].data(), buffer[1].data() };

    // The throw escapes the first advance. `process` catches it, writes its `what()` text to
    // standard error and renders nothing more of this block.
    r.options.onAdvance = [] (uint32_t) { throw std::runtime_error ("tape snapped"); };
    testing::internal::CaptureStderr();
    r.patch.process (channels, 1000, {});
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "Exception thrown in audio process callback: tape snapped\n");
    EXPECT_EQ (r.blockSizes(), std::vector<uint32_t> { 512 });   // the rest of the block is not rendered

    // A thrown value that is not a `std::exception` gets the generic message instead.
    r.options.onAdvance = [] (uint32_t) { throw 42; };
    testing::internal::CaptureStderr();
    r.patch.process (channels, 1000, {});
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "Unknown exception thrown in audio process callback\n");

    // The next block renders normally again.
    r.options.onAdvance = {};
    r.log.calls.clear();
    r.patch.process (channels, 1000, {});
    EXPECT_EQ (r.blockSizes(), (std::vector<uint32_t> { 512, 488 }));
}

TEST (PatchProcess, CutsAtMIDIFramesAndDeliversShortMessagesOnly)
{
    RecordingPatch r;
    r.options.extraInputs = { midiEndpoint };
    r.load();

    const uint8_t noteOn[] = { 0x90, 0x3c, 0x7f }, programChange[] = { 0xc0, 0x05 }, clock[] = { 0xf8 }, tooLong[] = { 0xf0, 1, 2, 0xf7 };
    // MIDI frames cut the block. The note at 100 gives 100 frames, then the 512-frame limit ends
    // the next sub-block at 612, then 88 frames bring it to 700, and the last 300 frames finish
    // the block.
    r.patch.addMIDIMessage (100, noteOn, 3);
    r.patch.addMIDIMessage (700, programChange, 2);
    r.patch.addMIDIMessage (700, tooLong, 4);
    r.patch.addMIDIMessage (700, clock, 0);
    r.patch.addMIDIMessage (5000, clock, 1);   // beyond the block: goes with its last sub-block

    auto buffer = createSignal (1000);
    float* channels[] = { buffer[0].data(), buffer[1].data() };
    r.patch.process (channels, 1000, {});

    EXPECT_EQ (r.blockSizes(), (std::vector<uint32_t> { 100, 512, 88, 300 }));

    std::vector<std::pair<size_t, uint32_t>> midiEvents; // (sub-block, packed bytes)
    size_t subBlock = 0;

    // The counter is increased at each `setBlockSize`, so sub-blocks are numbered from 1. The note
    // is found in sub-block 2, which starts at frame 100.
    for (auto& c : r.log.calls)
    {
        if (c.kind == Kind::setBlockSize) ++subBlock;
        if (c.kind == Kind::addInputEvent && c.handle == 100) midiEvents.push_back ({ subBlock, c.number });
    }

    // Bytes are packed with the first byte highest and zeros for missing bytes, so 0xC0 0x05
    // becomes 0xC00500. The 4-byte message and the zero-length one are dropped, and the clock at
    // 5000 goes with the last sub-block.
    EXPECT_EQ (midiEvents, (std::vector<std::pair<size_t, uint32_t>> { { 2, 0x903c7f }, { 4, 0xc00500 }, { 4, 0xf80000 } }));

    // Delivered messages are gone: the next block is cut only by the sub-block limit.
    r.log.calls.clear();
    r.patch.process (channels, 1000, {});
    EXPECT_EQ (r.blockSizes(), (std::vector<uint32_t> { 512, 488 }));
}

TEST (PatchProcess, HandsEmittedMIDIToTheCallbackAtItsFrame)
{
    RecordingPatch r;
    r.options.extraOutputs = { R"({"endpointID": "midiOut", "endpointType": "event", "purpose": "midi out",
        "dataType": {"type": "object", "class": "std::midi::Message", "members": {"message": {"type": "int32"}}}})" };
    // The recording engine emits this note at frame 3 of every sub-block.
    r.options.emittedMIDI = { { 3, 0x903c7f } };
    r.load();

    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> received;
    cmaj::HandleMIDIMessageFn midiOut = [&] (uint32_t frame, choc::midi::Message<choc::midi::MIDIMessageStorageView> m)
    {
        received.push_back ({ frame, std::vector<uint8_t> (m.data(), m.data() + m.size()) });
    };

    auto buffer = createSignal (600);
    float* channels[] = { buffer[0].data(), buffer[1].data() };
    r.patch.process (channels, 600, midiOut);

    // 600 frames render as 512 plus 88, so the second note is reported at 512 + 3 = 515: frames
    // are relative to the host block.
    EXPECT_EQ (received, (std::vector<std::pair<uint32_t, std::vector<uint8_t>>> {
                             { 3, { 0x90, 0x3c, 0x7f } }, { 515, { 0x90, 0x3c, 0x7f } } }));
}

TEST (PatchProcess, FollowsTheHostsChannelCounts)
{
    // One input channel: the engine's right input is silent. Three outputs: the third is cleared.
    RecordingPatch r (1, 3);
    r.load();

    auto input = createSignal (300);
    // The expected audio is rendered with a silent right input, because the host gives only one
    // input channel.
    std::fill (input[1].begin(), input[1].end(), 0.0f);
    auto expected = renderDirectly (input, { 300 });

    auto left = input[0];
    // Both output buffers start at 9.0, so any output channel the patch failed to write or clear
    // would still hold 9s.
    std::vector<float> second (300, 9.0f), third (300, 9.0f);
    float* channels[] = { left.data(), second.data(), third.data() };
    r.patch.process (channels, 300, {});

    EXPECT_EQ (left, expected[0]);
    EXPECT_EQ (second, expected[1]);
    EXPECT_EQ (third, std::vector<float> (300, 0.0f));
}

TEST (PatchProcess, DoesNothingWithoutAPlayableRenderer)
{
    cmaj::Patch patch;
    std::vector<float> left (64, 0.25f), right (64, 0.25f);
    float* channels[] = { left.data(), right.data() };
    const uint8_t noteOn[] = { 0x90, 0x3c, 0x7f };
    patch.addMIDIMessage (0, noteOn, 3);
    // Nothing was loaded, so `process` must leave the buffers untouched and ignore the queued
    // MIDI.
    patch.process (channels, 64, {});
    EXPECT_EQ (left, std::vector<float> (64, 0.25f));
}

TEST (PatchProcess, AllocatesNothingOnTheAudioThread)
{
    RecordingPatch r;
    r.options.extraInputs = { midiEndpoint,
        R"({"endpointID": "position", "endpointType": "event", "dataType": {"type": "object", "class": "std::timeline::Position",
            "members": {"frameIndex": {"type": "int64"}, "quarterNote": {"type": "float64"}, "barStartQuarterNote": {"type": "float64"}}}})" };
    r.load();

    auto* renderer = r.patch.getCurrentRenderer();
    auto& position = renderer->position;
    auto drive = r.patch.findParameter ("drive");
    drive->valueChanged = [] (float) {};
    auto buffer = createSignal (1000);
    float* channels[] = { buffer[0].data(), buffer[1].data() };
    const uint8_t noteOn[] = { 0x90, 0x3c, 0x7f };
    cmaj::HandleMIDIMessageFn midiOut = [&] (uint32_t, choc::midi::Message<choc::midi::MIDIMessageStorageView>) {};
    // A warm-up block runs before counting begins, so allocations that happen only on the first
    // call fall outside the scope.
    r.patch.process (channels, 1000, midiOut);

    murk::test::AllocationScope scope;

    for (int block = 0; block < 20; ++block)
    {
        // Each block adds host automation, a timeline event, a MIDI note and a MIDI callback,
        // covering every input path the audio thread handles.
        drive->setValue (static_cast<float> (block), false);                    // host automation
        position.value.getMember ("frameIndex") = choc::value::Value (int64_t (block * 1000));
        renderer->performer->postEvent (position.endpointID, position.value);   // timeline
        r.patch.addMIDIMessage (static_cast<uint32_t> (block * 40), noteOn, 3);
        r.patch.process (channels, 1000, midiOut);
    }

    EXPECT_EQ (scope.allocations(), 0u);
    // The last automation value set was 19, which confirms the loop's changes were applied.
    EXPECT_EQ (drive->getValue(), 19.0f);
}

TEST (PatchProcess, AFullQueueDropsEventsWithoutWaiting)
{
    RecordingPatch r;
    r.load();
    auto noise = r.patch.findParameter ("noise");
    int changes = 0;
    noise->valueChanged = [&] (float) { ++changes; };

    auto buffer = createSignal (64);
    float* channels[] = { buffer[0].data(), buffer[1].data() };
    r.patch.process (channels, 64, {});   // delivers the initial values
    r.log.calls.clear();

    size_t accepted = 0;
    // Fills the queue through the performer directly until it refuses an event. The count accepted
    // must equal a fixed fraction of the queue's capacity.
    for (float v = 0; r.patch.getCurrentRenderer()->performer->postEvent ("noise", choc::value::Value (v)); v += 1.0f)
        ++accepted;

    EXPECT_EQ (accepted, cmaj::InputEventQueue::capacity / 32);
    // Unlike the 20 ms wait in the parameter test, this call returns at once. The value is kept,
    // but no callback runs.
    EXPECT_FALSE (noise->setValue (0.9f, false));
    EXPECT_EQ (noise->getValue(), 0.9f);
    EXPECT_EQ (changes, 0);

    r.patch.process (channels, 64, {});

    size_t delivered = 0;
    // Every accepted event must be delivered in the next block, none lost or duplicated. After
    // that the queue has room and the next change succeeds.
    for (auto& c : r.log.calls)
        if (c.kind == Kind::addInputEvent && c.handle == 8)
            ++delivered;

    EXPECT_EQ (delivered, accepted);
    EXPECT_TRUE (noise->setValue (0.8f, false));
    EXPECT_EQ (changes, 1);
}

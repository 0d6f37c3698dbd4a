// The processor's life: construction on and off the message thread, teardown, rebuilds on
// activation, bus layouts and block processing.

#include "ProcessorFixture.h"
#include "DirectEngine.h"
#include "AllocationCounter.h"
#include "TestPlugin.h"
#include "choc/MessageLoop.h"

#include <cmath>
#include <thread>
#include <xmmintrin.h>

using namespace murk::test;

namespace
{
    // Demands exact zeros, so even a tiny residue counts as sound.
    bool isSilent (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (channel, i) != 0.0f)
                    return false;

        return true;
    }

    // Bus order follows the lists; an empty list means no bus in that direction.
    juce::AudioProcessor::BusesLayout makeLayout (std::initializer_list<juce::AudioChannelSet> ins,
                                                  std::initializer_list<juce::AudioChannelSet> outs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (ins);
        layout.outputBuses.addArray (outs);
        return layout;
    }

    /// A host's play head, at whatever position the test gives it.
    struct FixedPlayHead : public juce::AudioPlayHead
    {
        // Returns the current position on every call, so a test can change it between blocks.
        juce::Optional<PositionInfo> getPosition() const override   { return position; }
        PositionInfo position;
    };

    /// A stereo patch with transport, position and tempo endpoints, and a time-signature one first
    /// when asked.
    std::string timelineDetails (bool withTimeSignature)
    {
        std::vector<std::string> inputs { stereoStream ("in") };

        if (withTimeSignature)
            inputs.push_back (structureEvent ("signature", "std::timeline::TimeSignature",
                                              R"("numerator": {"type": "int32"}, "denominator": {"type": "int32"})"));

        // position's members are an int64 then two float64s, at byte offsets 0, 8 and 16, 24 bytes
        // in all; the timeline tests read them at those offsets.
        inputs.push_back (structureEvent ("transport", "std::timeline::TransportState", R"("flags": {"type": "int32"})"));
        inputs.push_back (structureEvent ("position", "std::timeline::Position",
                                          R"("frameIndex": {"type": "int64"}, "quarterNote": {"type": "float64"}, "barStartQuarterNote": {"type": "float64"})"));
        inputs.push_back (structureEvent ("tempo", "std::timeline::Tempo", R"("bpm": {"type": "float32"})"));
        return programDetails (inputs, { stereoStream ("out") });
    }

    /// The member of a recorded event that starts at this byte offset.
    template <typename Member>
    Member readMember (const FakeEngineSpec::Recorded& event, size_t offset)
    {
        Member member;
        // memcpy reads the member whatever the alignment of the recorded bytes; offset plus the
        // member's size must lie within them, which nothing here checks.
        std::memcpy (&member, event.data.data() + offset, sizeof (Member));
        return member;
    }
}

TEST (Processor, ConstructedOnTheMessageThreadIsLoadedAndPlaying)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getStatus().text, "Loaded: Murk");
    EXPECT_FALSE (plugin->getStatus().isError);
    EXPECT_FALSE (plugin->isSuspended());
    EXPECT_EQ (plugin->getHostParameters().size(), 8u);
    EXPECT_EQ (plugin->getParameters().size(), 8);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_TRUE (plugin->getPatch().isPlayable());

    EXPECT_EQ (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());

    // Every index gets the same name, including ones outside the single program.
    for (int index : { 0, -1, 7 })
        EXPECT_EQ (plugin->getProgramName (index), "None");
}

TEST (Processor, TellsThePatchWhichWrapperHostsIt)
{
    const std::pair<juce::AudioProcessor::WrapperType, std::string> cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, "VST3" },
        { juce::AudioProcessor::wrapperType_Standalone, "Standalone" },
        { juce::AudioProcessor::wrapperType_Undefined, "Undefined" },
    };

    // Each processor is made with the wrapper type set only for its own construction, and the
    // patch sees the type as plain text.
    for (auto& [wrapperType, description] : cases)
        EXPECT_EQ (createPlugin (wrapperType)->getPatch().hostDescription, description);
}

TEST (Processor, ConstructedOnAnotherThreadHasItsParametersAtOnce)
{
    // A host that builds the plug-in on its own thread reads the parameter list straight after
    // construction, so the first load's changes are handled on the constructing thread.
    std::unique_ptr<Plugin> plugin;
    // Joined at once, so the constructing thread is gone before any check runs.
    std::thread ([&] { plugin = createPlugin(); }).join();

    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getStatus().text, "Loaded: Murk");
    EXPECT_EQ (plugin->getParameters().size(), 8);
    EXPECT_FALSE (plugin->isSuspended());

    // The runtime's message loop is bound to the message thread once that thread runs.
    runMessageLoop();
    EXPECT_TRUE (choc::messageloop::isMessageThread());
}

TEST (Processor, EachProcessorOwnsItsPatch)
{
    auto a = createPlugin(), b = createPlugin();
    ASSERT_NE (&a->getPatch(), &b->getPatch());

    // Moving one processor's drive leaves the other's at its default 0.25.
    a->getParameters()[0]->setValue (1.0f);
    EXPECT_EQ (a->getParameters()[0]->getValue(), 1.0f);
    EXPECT_EQ (b->getParameters()[0]->getValue(), 0.25f);
}

TEST (Processor, PatchChangesPostedFromAnotherThreadReachOnlyALiveProcessor)
{
    // A rebuild on a host thread posts its two patch changes to the message thread; they are
    // handled there while the processor exists, and dropped once it is gone.
    for (bool destroyFirst : { false, true })
    {
        SCOPED_TRACE (destroyFirst ? "destroyed before delivery" : "alive at delivery");

        auto plugin = createPlugin();
        ChangeRecorder recorder;
        plugin->addListener (&recorder);

        // 48000 differs from the constructor's rate, so this rebuilds; off the message thread the
        // two changes are only posted, hence nothing is recorded yet.
        std::thread ([&] { plugin->prepareToPlay (48000.0, 256); }).join();
        EXPECT_TRUE (recorder.changes.empty());

        if (destroyFirst)
            plugin.reset();

        // The message thread delivers in order: once a call posted now has run, so have the two.
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return *delivered; }));
        // When the processor was destroyed first, its posted changes find nothing and are dropped,
        // so the recorder, which outlives it, sees none.
        EXPECT_EQ (recorder.changes.size(), destroyFirst ? 0u : 2u);

        if (plugin != nullptr)
            plugin->removeListener (&recorder);
    }
}

TEST (Processor, TeardownUnloadsThePatchWithoutReportingAChange)
{
    auto plugin = createPlugin();
    ChangeRecorder recorder;
    plugin->addListener (&recorder);

    // A weak_ptr keeps nothing alive, so it expires only once teardown has let go of every
    // reference to the patch parameter.
    std::weak_ptr<cmaj::PatchParameter> patchParameter = plugin->getPatch().getCurrentRenderer()->parameterList[0];
    plugin.reset();

    EXPECT_TRUE (recorder.changes.empty());
    EXPECT_TRUE (patchParameter.expired());
}

//==============================================================================
TEST (Processor, RebuildsOnlyWhenTheRateBlockSizeOrChannelsChange)
{
    auto plugin = createPlugin();
    auto& patch = plugin->getPatch();
    auto renderer = patch.getCurrentRenderer();

    struct Step { double rate; int blockSize; bool rebuilds; };

    // Each step compares with the renderer of the step before; the two declined steps keep the old
    // renderer, and the last step rebuilds because 96000 with 512 frames differs from the last
    // accepted step.
    const Step steps[] = {
        { 44100.0, 128, false },                                 // what the constructor built for
        { 48000.0, 128, true },
        { 48000.0, 128, false },
        { std::nextafter (48000.0, 1.0e6), 128, true },          // one bit of difference
        { std::nextafter (48000.0, 1.0e6), 512, true },
        { 0.0, 512, false },                                     // declined: the old renderer plays on
        { 96000.0, 0, false },
        { 96000.0, 512, true },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (std::to_string (step.rate) + " Hz, " + std::to_string (step.blockSize) + " frames");
        plugin->prepareToPlay (step.rate, step.blockSize);

        EXPECT_EQ (patch.getCurrentRenderer() != renderer, step.rebuilds);
        // Even a declined request leaves the patch playable and processing running.
        EXPECT_TRUE (patch.isPlayable());
        EXPECT_FALSE (plugin->isSuspended());
        renderer = patch.getCurrentRenderer();
    }
}

TEST (Processor, BusesComeFromTheEnginesAudioStreams)
{
    // Static, so the layouts come from the program details without a processor.
    auto buses = Plugin::busesFromProgramDetails();

    ASSERT_EQ (buses.inputLayouts.size(), 1);
    ASSERT_EQ (buses.outputLayouts.size(), 1);
    EXPECT_EQ (buses.inputLayouts[0].busName, "in");
    EXPECT_EQ (buses.outputLayouts[0].busName, "out");
    EXPECT_EQ (buses.inputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_EQ (buses.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_TRUE (buses.inputLayouts[0].isActivatedByDefault);
    EXPECT_TRUE (buses.outputLayouts[0].isActivatedByDefault);

    auto plugin = createPlugin();
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST (Processor, BusesForOtherStreamTypes)
{
    // Builds a stream endpoint named "s" with one frame type.
    auto stream = [] (choc::value::Type frameType, bool isInput)
    {
        cmaj::EndpointDetails endpoint;
        endpoint.endpointID = "s";
        endpoint.endpointType = cmaj::EndpointType::stream;
        endpoint.isInput = isInput;
        endpoint.dataTypes.push_back (frameType);
        return endpoint;
    };

    using choc::value::Type;
    auto stereo = Type::createVector (Type::createFloat32(), 2);

    struct Case { const char* what; cmaj::EndpointDetailsList inputs; int expectedInputChannels; };

    // Int32 frames make no bus, a scalar float64 makes a one-channel bus, and two stereo input
    // streams share a single bus of 2 + 2 = 4 channels.
    const Case cases[] = {
        { "vector of int32", { stream (Type::createVector (Type::createInt32(), 2), true) }, 0 },
        { "float64 scalar", { stream (Type::createFloat64(), true) }, 1 },
        { "two stereo streams", { stream (stereo, true), stream (stereo, true) }, 4 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto buses = Plugin::busesForEndpoints (c.inputs, {});

        EXPECT_TRUE (buses.outputLayouts.isEmpty());

        if (c.expectedInputChannels == 0)
        {
            EXPECT_TRUE (buses.inputLayouts.isEmpty());
        }
        else
        {
            ASSERT_EQ (buses.inputLayouts.size(), 1);
            EXPECT_EQ (buses.inputLayouts[0].defaultLayout.size(), c.expectedInputChannels);
        }
    }

    // Without output streams, a request must have no output bus or a disabled first one.
    decltype (Plugin::busesFromProgramDetails().outputLayouts) none;
    EXPECT_TRUE (Plugin::layoutMatches (none, {}));
    // A disabled first bus counts as no output even with more buses after it.
    EXPECT_TRUE (Plugin::layoutMatches (none, { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo() }));
    EXPECT_FALSE (Plugin::layoutMatches (none, { juce::AudioChannelSet::stereo() }));
}

TEST (Processor, AcceptsOnlyLayoutsWithThePatchsChannelCounts)
{
    using Set = juce::AudioChannelSet;
    auto plugin = createPlugin();

    struct Case { const char* what; juce::AudioProcessor::BusesLayout layout; bool loaded, unloaded; };

    // Only the channel counts of the first bus each way are compared, so discrete pairs pass, a
    // missing input bus passes and extra buses are ignored; with nothing loaded every layout is
    // accepted.
    const Case cases[] = {
        { "stereo in and out",     makeLayout ({ Set::stereo() }, { Set::stereo() }),                         true,  true },
        { "mono in",               makeLayout ({ Set::mono() }, { Set::stereo() }),                           false, true },
        { "disabled in",           makeLayout ({ Set::disabled() }, { Set::stereo() }),                       false, true },
        { "no input bus",          makeLayout ({}, { Set::stereo() }),                                        true,  true },
        { "discrete pairs",        makeLayout ({ Set::discreteChannels (2) }, { Set::discreteChannels (2) }), true,  true },
        { "mono out",              makeLayout ({ Set::stereo() }, { Set::mono() }),                           false, true },
        { "extra buses unchecked", makeLayout ({ Set::stereo(), Set::mono() }, { Set::stereo(), Set::create7point1() }), true, true },
        { "eight channels",        makeLayout ({ Set::create7point1() }, { Set::create7point1() }),           false, true },
        { "no buses at all",       makeLayout ({}, {}),                                                        true,  true },
    };

    for (auto& c : cases)
        EXPECT_EQ (plugin->isBusesLayoutSupported (c.layout), c.loaded) << c.what;

    plugin->getPatch().unload();

    for (auto& c : cases)
        EXPECT_EQ (plugin->isBusesLayoutSupported (c.layout), c.unloaded) << c.what << ", nothing loaded";
}

TEST (Processor, ApplyingALayoutReappliesTheRateAndBlockSize)
{
    using Set = juce::AudioChannelSet;
    auto plugin = createPlugin();
    // Only records the rate and block size; 44100 with 128 frames is what the constructor already
    // built for.
    plugin->setRateAndBufferSizeDetails (44100.0, 128);
    auto renderer = plugin->getPatch().getCurrentRenderer();

    // Neither the channel counts nor the rate and block size change: nothing is rebuilt.
    EXPECT_TRUE (plugin->applyBusLayouts (plugin->getBusesLayout()));
    EXPECT_EQ (plugin->getPatch().getCurrentRenderer(), renderer);

    // A layout that JUCE refuses still passes the current rate and block size on.
    plugin->setRateAndBufferSizeDetails (48000.0, 128);
    // A second stereo input bus is refused, yet the new 48000 rate still causes a rebuild.
    EXPECT_FALSE (plugin->applyBusLayouts (makeLayout ({ Set::stereo(), Set::stereo() }, { Set::stereo() })));
    EXPECT_NE (plugin->getPatch().getCurrentRenderer(), renderer);
    EXPECT_EQ (plugin->getPatch().getPlaybackParams().sampleRate, 48000.0);
    EXPECT_TRUE (plugin->getPatch().isPlayable());
}

//==============================================================================
TEST (Processor, ProcessesLikeTheEngineDrivenDirectly)
{
    auto plugin = createPlugin();
    plugin->prepareToPlay (48000.0, 333);

    // 4000 frames in 333-frame blocks gives twelve full blocks and a last one of 4 frames, so a
    // short final block is processed too.
    auto input = createTestBuffer (4000);
    auto fromPlugin = input, fromEngine = input;
    juce::MidiBuffer midi;

    for (int start = 0; start < fromPlugin.getNumSamples(); start += 333)
    {
        auto n = std::min (333, fromPlugin.getNumSamples() - start);
        // The block refers into fromPlugin's channel data at an offset, so processing writes the
        // result straight back into fromPlugin.
        juce::AudioBuffer<float> block (fromPlugin.getArrayOfWritePointers(), 2, start, n);
        plugin->processBlock (block, midi);
    }

    DirectEngine engine (48000.0);
    // The reference engine processes the whole signal in one call at the same rate.
    engine.process (fromEngine.getArrayOfWritePointers(), 0, fromEngine.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        ASSERT_EQ (std::memcmp (fromPlugin.getReadPointer (channel), fromEngine.getReadPointer (channel),
                                sizeof (float) * (size_t) fromPlugin.getNumSamples()), 0) << "channel " << channel;
}

TEST (Processor, ClearsTheBlockWhenItCannotPlay)
{
    struct Case { const char* what; std::function<void (Plugin&)> prepare; };

    const Case cases[] = {
        { "suspended", [] (Plugin& p) { p.suspendProcessing (true); } },
        { "nothing loaded", [] (Plugin& p) { p.getPatch().unload(); } },
        { "failed build", [] (Plugin& p)
            {
                // A default-constructed engine makes the rebuild that prepareToPlay triggers fail.
                p.getPatch().createEngine = [] { return cmaj::Engine(); };
                p.prepareToPlay (48000.0, 128);
            } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = createPlugin();
        c.prepare (*plugin);

        auto buffer = createTestBuffer (256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

        plugin->processBlock (buffer, midi);

        // Both the audio and the incoming MIDI are cleared, whichever of the three reasons stops
        // playback.
        EXPECT_TRUE (isSilent (buffer));
        EXPECT_TRUE (midi.isEmpty());
    }
}

TEST (Processor, AFailedBuildIsAnErrorAndStaysSuspended)
{
    auto plugin = createPlugin();
    plugin->getPatch().createEngine = [] { return cmaj::Engine(); };
    plugin->prepareToPlay (48000.0, 128);

    EXPECT_TRUE (plugin->getStatus().isError);
    EXPECT_NE (plugin->getStatus().text, "Loaded: Murk");
    EXPECT_TRUE (plugin->isSuspended());

    // The next successful build resumes processing.
    plugin->getPatch().createEngine = performer::createEngine;
    plugin->prepareToPlay (44100.0, 128);
    EXPECT_EQ (plugin->getStatus().text, "Loaded: Murk");
    EXPECT_FALSE (plugin->getStatus().isError);
    EXPECT_FALSE (plugin->isSuspended());
}

TEST (Processor, ConsumesMidiAndNeverAsksThePlayHead)
{
    struct CountingPlayHead : public juce::AudioPlayHead
    {
        // getPosition is const, so the counter is mutable.
        juce::Optional<PositionInfo> getPosition() const override   { ++calls; return PositionInfo(); }
        mutable int calls = 0;
    };

    auto plugin = createPlugin();
    CountingPlayHead playHead;
    plugin->setPlayHead (&playHead);

    auto buffer = createTestBuffer (128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 64);

    plugin->processBlock (buffer, midi);

    // MIDI input is consumed rather than passed through, the position is never requested, and the
    // block still carries sound.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (playHead.calls, 0);
    EXPECT_FALSE (isSilent (buffer));
    plugin->setPlayHead (nullptr);
}

TEST (Processor, RestoresTheFloatingPointControlWord)
{
    auto plugin = createPlugin();
    auto original = _mm_getcsr();

    // The mask's bits cleared, all set, and only partly set, each applied before a block;
    // processing must leave the control register exactly as it found it.
    for (auto state : { original & ~0x8040u, original | 0x8040u, (original & ~0x8040u) | 0x8000u })
    {
        _mm_setcsr (state);
        auto buffer = createTestBuffer (64);
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        EXPECT_EQ (_mm_getcsr(), state);
    }

    // Restores the thread's register so later tests run with the original state.
    _mm_setcsr (original);
}

TEST (Processor, ProcessingAndAutomationAllocateNothing)
{
    auto plugin = createPlugin();
    auto buffer = createTestBuffer (512);
    juce::MidiBuffer midi;
    // Reserved so nothing grows the MIDI buffer in the measured block.
    midi.ensureSize (256);
    // A first block outside the counted scope, so one-time setup work is not counted.
    plugin->processBlock (buffer, midi);

    auto& drive = *plugin->getParameters()[0];
    // Counts from here until the expectation below, covering one parameter change, one read and
    // one block.
    AllocationScope allocations;

    drive.setValue (0.75f);
    [[maybe_unused]] auto value = drive.getValue();
    plugin->processBlock (buffer, midi);

    EXPECT_EQ (allocations.allocations(), 0u);
}

//==============================================================================
TEST (Processor, AnswersTheMidiQuestionsFromThePatch)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> inputs, outputs;
        bool accepts, produces, isMidiEffect;
    };

    // acceptsMidi follows a MIDI input, producesMidi a MIDI output, and a MIDI effect needs MIDI
    // in and out with no audio; supportsMPE always matches acceptsMidi.
    const Case cases[] = {
        { "audio only",               { stereoStream ("in") },                      { stereoStream ("out") },                           false, false, false },
        { "MIDI in, audio out",       { midiEvent ("midiIn", true) },               { stereoStream ("out") },                           true,  false, false },
        { "MIDI in and out, no audio", { midiEvent ("midiIn", true) },              { midiEvent ("midiOut", false) },                   true,  true,  true },
        { "audio and MIDI out",       { stereoStream ("in") },                      { stereoStream ("out"), midiEvent ("midiOut", false) }, false, true, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeEngineSpec spec;
        spec.programDetails = programDetails (c.inputs, c.outputs);
        TestPlugin plugin (TestPlugin::makeManifest ("org.test.midi", "Midi", "", "[]"), spec);

        EXPECT_EQ (plugin.acceptsMidi(), c.accepts);
        EXPECT_EQ (plugin.supportsMPE(), c.accepts);
        EXPECT_EQ (plugin.producesMidi(), c.produces);
        EXPECT_EQ (plugin.isMidiEffect(), c.isMidiEffect);

        // With nothing loaded the answers fall back: MIDI and MPE accepted, nothing produced, not
        // an effect.
        plugin.getPatch().unload();
        EXPECT_TRUE (plugin.acceptsMidi());
        EXPECT_TRUE (plugin.supportsMPE());
        EXPECT_FALSE (plugin.producesMidi());
        EXPECT_FALSE (plugin.isMidiEffect());
    }
}

TEST (Processor, MidiThatThePatchEmitsReachesTheHostAsShortMessages)
{
    FakeEngineSpec spec;
    spec.programDetails = programDetails ({ stereoStream ("in") }, { stereoStream ("out"), midiEvent ("midiOut", false) });
    spec.midiToEmit = {
        { 5,  { 0x90, 60, 100 } },   // note-on: three bytes
        { 5,  { 0x80, 60, 0 } },     // after the one at the same frame
        { 10, { 0xc3, 7, 0 } },      // program change: two
        { 20, { 0xf2, 1, 2 } },      // song position: three
        { 30, { 0xf6, 0, 0 } },      // tune request: one
        { 31, { 0xf1, 9, 0 } },      // time code quarter frame: two
        { 40, { 0x40, 1, 2 } },      // no status byte: nothing
    };

    TestPlugin plugin (TestPlugin::makeManifest ("org.test.midiout", "MidiOut", "", "[]"), spec);
    auto buffer = createTestBuffer (64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 1, 0.5f), 0);   // consumed, not passed through
    plugin.processBlock (buffer, midi);

    std::vector<std::pair<int, std::vector<uint8_t>>> received;

    // Copies the bytes of each message the processor left in the buffer, with its frame position.
    for (const auto event : midi)
        received.push_back ({ event.samplePosition, std::vector<uint8_t> (event.data, event.data + event.numBytes) });

    // Messages keep their frames and order, are cut to the length their status byte implies, and
    // the entry with no status byte is dropped.
    const std::vector<std::pair<int, std::vector<uint8_t>>> expected {
        { 5, { 0x90, 60, 100 } }, { 5, { 0x80, 60, 0 } }, { 10, { 0xc3, 7 } }, { 20, { 0xf2, 1, 2 } },
        { 30, { 0xf6 } }, { 31, { 0xf1, 9 } },
    };

    EXPECT_EQ (received, expected);
}

TEST (Processor, SendsTheHostsTimelineToThePatchsTimelineEndpoints)
{
    FakeEngineSpec spec;
    spec.programDetails = timelineDetails (false);
    // Each recorded endpoint gets its payload size in bytes: one int32 for transport, the position
    // layout described above, and one float32 for tempo.
    spec.endpointsToRecord = { { "transport", 4 }, { "position", 24 }, { "tempo", 4 } };
    // received reaches the list the engine built from spec fills, so events can be read after spec
    // is handed to the plug-in.
    auto received = spec.received;

    TestPlugin plugin (TestPlugin::makeManifest ("org.test.timeline", "Timeline", "", "[]"), spec);

    FixedPlayHead playHead;
    playHead.position.setTimeInSamples (12345);   // no quarter-note positions, no tempo
    plugin.setPlayHead (&playHead);

    auto process = [&]
    {
        auto buffer = createTestBuffer (64);
        juce::MidiBuffer midi;
        // Cleared before each block, so each result holds only that block's events.
        received->clear();
        plugin.processBlock (buffer, midi);
        return *received;
    };

    auto events = process();
    ASSERT_EQ (events.size(), 2u);   // no tempo from the host: none sent

    EXPECT_EQ (events[0].endpointID, "transport");
    // Nothing playing, recording or looping gives flags of zero.
    EXPECT_EQ (readMember<int32_t> (events[0], 0), 0);

    EXPECT_EQ (events[1].endpointID, "position");
    EXPECT_EQ (readMember<int64_t> (events[1], 0), 12345);
    // With no quarter-note positions from the host, both arrive as 0.0.
    EXPECT_EQ (readMember<double> (events[1], 8), 0.0);
    EXPECT_EQ (readMember<double> (events[1], 16), 0.0);

    // Sent again in every block, changed or not; playing, recording and looping set their bits.
    playHead.position.setIsPlaying (true);
    playHead.position.setIsLooping (true);
    playHead.position.setBpm (133.5);
    playHead.position.setPpqPosition (8.5);
    playHead.position.setPpqPositionOfLastBarStart (8.0);
    events = process();
    ASSERT_EQ (events.size(), 3u);

    // With a tempo from the host the block sends three events, tempo first.
    EXPECT_EQ (events[0].endpointID, "tempo");
    EXPECT_EQ (readMember<float> (events[0], 0), 133.5f);
    // Playing and looping together give 1 | 4, that is 5.
    EXPECT_EQ (readMember<int32_t> (events[1], 0), 1 | 4);
    EXPECT_EQ (readMember<double> (events[2], 8), 8.5);
    EXPECT_EQ (readMember<double> (events[2], 16), 8.0);

    plugin.setPlayHead (nullptr);
}

TEST (Processor, SendsTheTimeSignatureAndAllocatesNothingForTheTimeline)
{
    // Every timeline endpoint kind, a host that supplies everything: the values go into objects the
    // renderer already holds, so the audio thread allocates nothing for them.
    const auto details = timelineDetails (true);

    FixedPlayHead playHead;
    playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    playHead.position.setBpm (90.0);
    playHead.position.setIsPlaying (true);
    playHead.position.setTimeInSamples (4800);
    playHead.position.setPpqPosition (3.0);
    playHead.position.setPpqPositionOfLastBarStart (0.0);

    auto buffer = createTestBuffer (64);
    juce::MidiBuffer midi;

    FakeEngineSpec recording;
    recording.programDetails = details;
    // The signature payload is two int32s, numerator at offset 0 and denominator at offset 4.
    recording.endpointsToRecord = { { "signature", 8 } };
    TestPlugin recorded (TestPlugin::makeManifest ("org.test.signature", "Signature", "", "[]"), recording);
    recorded.setPlayHead (&playHead);
    recorded.processBlock (buffer, midi);
    recorded.setPlayHead (nullptr);

    ASSERT_EQ (recording.received->size(), 1u);
    EXPECT_EQ (readMember<int32_t> (recording.received->front(), 0), 7);
    EXPECT_EQ (readMember<int32_t> (recording.received->front(), 4), 8);

    // A second plug-in records nothing, so storing recorded events cannot count as an allocation.
    FakeEngineSpec silent;
    silent.programDetails = details;
    TestPlugin plugin (TestPlugin::makeManifest ("org.test.timeline", "Timeline", "", "[]"), silent);
    plugin.setPlayHead (&playHead);
    // One block before counting, so setup done on the first block is left out.
    plugin.processBlock (buffer, midi);

    {
        AllocationScope allocations;
        plugin.processBlock (buffer, midi);
        EXPECT_EQ (allocations.allocations(), 0u);
    }

    plugin.setPlayHead (nullptr);
}

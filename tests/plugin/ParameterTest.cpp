// The host parameter: the eight as JUCE's wrappers see them, texts both ways, the exchange of its
// patch parameter, and host automation while that exchange happens.

#include "ProcessorFixture.h"
#include "TestPlugin.h"
#include "plugin/Parameter.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace murk::test;

namespace
{
    // Keeps every value and gesture notification in arrival order, so a test can compare the whole
    // sequence with one vector equality and also see that nothing extra arrived.
    struct ValueRecorder : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float newValue) override     { values.push_back (newValue); }
        void parameterGestureChanged (int, bool starting) override    { gestures.push_back (starting); }

        std::vector<float> values;
        std::vector<bool> gestures;
    };

    // Goes through the patch's current renderer, so after a rebuild it returns the new patch
    // parameter rather than one a host parameter used before; at() throws std::out_of_range for an
    // index past the list.
    cmaj::PatchParameter& patchParameterAt (Plugin& plugin, size_t index)
    {
        return *plugin.getPatch().getCurrentRenderer()->parameterList.at (index);
    }
}

TEST (HostParameter, TheEightAsTheHostSeesThem)
{
    struct Expected
    {
        const char* id;
        const char* shortName;
        float defaultValue;
        const char* defaultText;
        const char* textAtZero;
        const char* textAtHalf;
        const char* textAtOne;
    };

    // The normalised values are linear in each range: outGain spans -24 to 6, so its default 0 is
    // 24 / 30 = 0.8 and 0.5 gives -24 + 15 = -9; wowRate spans 0.1 to 5, so 2 is 1.9 / 4.9 ≈
    // 0.3877551, and tone gives the same number for 8000 as 7600 / 19600.
    const Expected expected[] = {
        { "drive",        "Drive",    0.25f,      "6.0",    "0.0",   "12.0",    "24.0" },
        { "outGain",      "Out Gain", 0.8f,       "0.0",    "-24.0", "-9.0",    "6.0" },
        { "wowRate",      "Wow Rate", 0.3877551f, "2.0",    "0.1",   "2.55",    "5.0" },
        { "wowDepth",     "Wow Dept", 0.3f,       "0.3",    "0.0",   "0.5",     "1.0" },
        { "flutterRate",  "Flutter ", 0.2222222f, "15.0",   "5.0",   "27.5",    "50.0" },
        { "flutterDepth", "Flutter ", 0.15f,      "0.15",   "0.0",   "0.5",     "1.0" },
        { "noise",        "Noise",    0.2f,       "0.2",    "0.0",   "0.5",     "1.0" },
        { "tone",         "Tone",     0.3877551f, "8000.0", "400.0", "10200.0", "20000.0" },
    };

    auto plugin = createPlugin();
    auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        // A reference dynamic_cast throws std::bad_cast if the processor registers a parameter of
        // another type, which fails the test at once.
        auto& p = dynamic_cast<Plugin::Parameter&> (*parameters[i]);
        auto& e = expected[i];
        SCOPED_TRACE (e.id);

        EXPECT_EQ (p.getParameterID(), e.id);
        EXPECT_EQ (p.getParameterIndex(), i);
        EXPECT_EQ (plugin->getHostParameters()[(size_t) i], &p);
        // Names are cut to eight characters, so "Flutter Rate" and "Flutter Depth" both become
        // "Flutter " with a trailing space and cannot be told apart at this width.
        EXPECT_EQ (p.getName (8), e.shortName);
        EXPECT_FLOAT_EQ (p.getDefaultValue(), e.defaultValue);
        EXPECT_FLOAT_EQ (p.getValue(), e.defaultValue);
        // Whole numbers keep one decimal ("6.0"), while values that need more show them ("2.55",
        // "0.15").
        EXPECT_EQ (p.getText (p.getDefaultValue(), 128), e.defaultText);
        EXPECT_EQ (p.getText (0.0f, 128), e.textAtZero);
        EXPECT_EQ (p.getText (0.5f, 128), e.textAtHalf);
        EXPECT_EQ (p.getText (1.0f, 128), e.textAtOne);
        EXPECT_EQ (p.getCurrentValueAsText(), e.defaultText);

        // The largest 32-bit int is what a continuous parameter reports here, in line with
        // isDiscrete being false.
        EXPECT_EQ (p.getNumSteps(), 2147483647);
        EXPECT_FALSE (p.isDiscrete());
        EXPECT_FALSE (p.isBoolean());
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_FALSE (p.isOrientationInverted());
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_EQ (p.getLabel(), "");
        EXPECT_TRUE (p.getAllValueStrings().isEmpty());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

// drive spans 0 to 24, so 12 maps to 0.5 and 18 to 0.75; leading whitespace is skipped, trailing
// text such as a unit is ignored, out-of-range numbers are clamped, and text that yields no usable
// value falls back to the default 0.25, while infinity clamps to the top like any large number.
TEST (HostParameter, ValueForTextReadsTheLeadingNumber)
{
    auto plugin = createPlugin();
    auto& drive = *plugin->getParameters()[0];

    const std::pair<const char*, float> cases[] = {
        { "12", 0.5f },
        { "12 dB", 0.5f },
        { "  18 \t\n", 0.75f },
        { "100", 1.0f },     // clamped
        { "-5", 0.0f },
        { "loud", 0.25f },   // no number: the default
        { "", 0.25f },
        { "1e999", 0.25f },  // out of range for a double
        { "nan", 0.25f },    // a number to the C library, but no value
        { "-NaN(1)", 0.25f },
        { "inf", 1.0f },
    };

    for (auto [text, expected] : cases)
        EXPECT_FLOAT_EQ (drive.getValueForText (text), expected) << '"' << text << '"';
}

TEST (HostParameter, NamesAndTextsAreCutToTheHostsLimit)
{
    auto plugin = createPlugin();
    auto& parameters = plugin->getParameters();
    auto& outGain = *parameters[1];
    auto& flutterDepth = *parameters[5];
    auto& noise = *parameters[6];

    // A limit of zero gives an empty name, a negative one means no limit, and a positive one keeps
    // that many leading characters.
    EXPECT_EQ (flutterDepth.getName (0), "");
    EXPECT_EQ (flutterDepth.getName (-1), "Flutter Depth");
    EXPECT_EQ (flutterDepth.getName (4), "Flut");
    EXPECT_EQ (flutterDepth.getName (128), "Flutter Depth");

    // A positive length cuts "-9.0" to its first two characters; zero and negative lengths leave
    // the text whole.
    EXPECT_EQ (outGain.getText (0.5f, 2), "-9");
    EXPECT_EQ (outGain.getText (0.5f, 0), "-9.0");
    EXPECT_EQ (outGain.getText (0.5f, -3), "-9.0");

    // noise spans 0 to 1, so the text is the normalised value itself; between these two magnitudes
    // the text switches to exponent notation.
    EXPECT_EQ (noise.getText (0.0000001f, 128), "1e-7");
    EXPECT_EQ (noise.getText (0.000001f, 128), "0.000001");
}

// Built only from an ID and never attached: every query falls back to a fixed answer, setValue is
// dropped, and neither the name nor the text is cut to the host's limit.
TEST (HostParameter, WithoutAPatchParameter)
{
    Plugin::Parameter p ("wowRate");

    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (p.getDefaultValue(), 0.0f);
    p.setValue (0.7f);
    EXPECT_EQ (p.getValue(), 0.0f);

    EXPECT_EQ (p.getName (128), "unknown");
    EXPECT_EQ (p.getName (3), "unknown");
    EXPECT_EQ (p.getLabel(), "");
    EXPECT_EQ (p.getNumSteps(), 2147483647);
    EXPECT_FALSE (p.isDiscrete());
    EXPECT_FALSE (p.isBoolean());
    EXPECT_FALSE (p.isMetaParameter());
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_EQ (p.getText (0.3f, 128), "0");
    EXPECT_EQ (p.getText (0.9f, 1), "0");
    EXPECT_EQ (p.getCurrentValueAsText(), "0");
    EXPECT_EQ (p.getValueForText ("3"), 0.0f);
    EXPECT_TRUE (p.getAllValueStrings().isEmpty());
    EXPECT_EQ (p.getParameterID(), "wowRate");
}

TEST (HostParameter, SetValueReachesThePatchParameterAndTheListeners)
{
    auto plugin = createPlugin();
    auto& drive = *plugin->getParameters()[0];
    ValueRecorder recorder;
    drive.addListener (&recorder);

    // Automation: JUCE tells the listeners once, the parameter adds nothing of its own.
    drive.setValueNotifyingHost (0.5f);
    // 0.5 of drive's 0 to 24 range gives 12.
    EXPECT_EQ (patchParameterAt (*plugin, 0).getValue(), 12.0f);
    EXPECT_EQ (recorder.values, std::vector<float> { 0.5f });

    // setValue alone moves the patch parameter but calls no listener, so the recorded count stays
    // one.
    drive.setValue (0.25f);
    EXPECT_EQ (patchParameterAt (*plugin, 0).getValue(), 6.0f);
    EXPECT_EQ (recorder.values.size(), 1u);

    // A change of the patch parameter itself (from the page) reaches them.
    patchParameterAt (*plugin, 0).setValue (18.0f, false);
    // The patch parameter's 18 comes back normalised as 18 / 24 = 0.75.
    EXPECT_EQ (recorder.values, (std::vector<float> { 0.5f, 0.75f }));

    // Both ends of the range round-trip exactly, with no clamping or rounding drift.
    drive.setValue (0.0f);
    EXPECT_EQ (drive.getValue(), 0.0f);
    drive.setValue (1.0f);
    EXPECT_EQ (drive.getValue(), 1.0f);

    // Gestures of the patch parameter (from the page) reach the listeners as well.
    patchParameterAt (*plugin, 0).sendGestureStart();
    patchParameterAt (*plugin, 0).sendGestureEnd();
    EXPECT_EQ (recorder.gestures, (std::vector<bool> { true, false }));

    drive.removeListener (&recorder);
}

// prepareToPlay at 48000 differs from the rate the constructor built for, so it rebuilds and the
// renderer holds new patch parameter objects; attach reports true only when the pointer changes.
TEST (HostParameter, AttachMovesItsCallbacksToTheNewPatchParameter)
{
    auto plugin = createPlugin();
    auto first = plugin->getPatch().getCurrentRenderer()->parameterList[0];
    plugin->prepareToPlay (48000.0, 128);
    auto second = plugin->getPatch().getCurrentRenderer()->parameterList[0];
    ASSERT_NE (first, second);

    ValueRecorder recorder;

    {
        // Made by hand, so only the recorder listens to it and the processor's own parameters are
        // untouched.
        Plugin::Parameter p ("drive");
        p.addListener (&recorder);

        EXPECT_TRUE (p.attach (first));
        // Attaching the same patch parameter again reports false and leaves its callbacks
        // installed.
        EXPECT_FALSE (p.attach (first));
        first->setValue (12.0f, false);
        EXPECT_EQ (recorder.values, std::vector<float> { 0.5f });   // still installed

        EXPECT_TRUE (p.attach (second));
        first->setValue (18.0f, false);
        EXPECT_EQ (recorder.values.size(), 1u);                     // the old one reaches nobody
        second->setValue (24.0f, false);
        EXPECT_EQ (recorder.values, (std::vector<float> { 0.5f, 1.0f }));
        EXPECT_EQ (p.getValue(), 1.0f);
        EXPECT_EQ (p.getParameterID(), "drive");
    }

    // The destroyed host parameter left its last patch parameter with callbacks that do nothing.
    second->valueChanged (3.0f);
    second->gestureStart();
    second->gestureEnd();
    EXPECT_EQ (recorder.values.size(), 2u);
}

// With min and max both 5 the range has no width, so instead of dividing by zero every normalised
// result is 0, while any normalised input still names the single value 5.
TEST (HostParameter, AZeroWidthRangeNormalisesToZero)
{
    FakeEngineSpec spec;
    spec.programDetails = programDetails ({ stereoStream ("in"), parameterEvent ("fixed", R"("min": 5, "max": 5, "init": 5)") },
                                          { stereoStream ("out") });

    TestPlugin plugin (TestPlugin::makeManifest ("org.test.fixed", "Fixed", "", "[]"), spec);
    ASSERT_EQ (plugin.getParameters().size(), 1);
    auto& p = *plugin.getParameters()[0];

    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (p.getDefaultValue(), 0.0f);
    EXPECT_EQ (p.getValueForText ("7"), 0.0f);
    EXPECT_EQ (p.getText (0.5f, 128), "5.0");
}

TEST (HostParameter, AutomationWhileThePatchIsRebuiltIsSafe)
{
    // The audio thread sets and reads every parameter and processes blocks, as JUCE's VST3 wrapper
    // does (automation first, then the block under the callback lock), while the patch is rebuilt
    // over and over on the message thread and on a host thread, each rebuild moving the host
    // parameters to new patch parameters.
    auto plugin = createPlugin();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        auto buffer = createTestBuffer (64);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (running)
        {
            // Each setValue runs outside the callback lock, racing any re-attachment the rebuilds
            // do.
            for (auto* p : plugin->getParameters())
            {
                p->setValue (random.nextFloat());
                [[maybe_unused]] auto v = p->getValue();
            }

            // Only block processing is under the callback lock, in the order the comment above
            // describes.
            const juce::ScopedLock lock (plugin->getCallbackLock());
            plugin->processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        // Each call's rate differs from the one before (48000, 96000, 44100, 22050, 48000, ...),
        // so every call rebuilds instead of being skipped as unchanged.
        plugin->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 64);
        // The host thread's rebuild is joined before the loop goes on, and the changes it posted
        // are handled by the message loop run that follows.
        std::thread ([&] { plugin->prepareToPlay (i % 2 == 0 ? 96000.0 : 22050.0, 64); }).join();
        runMessageLoop (std::chrono::milliseconds (1));
    }

    // Waits until the audio thread has done real work, so the run cannot end with it barely
    // started.
    while (blocks < 100)
        std::this_thread::yield();

    running = false;
    audio.join();
    // Handles patch changes still posted from the last rebuilds before the parameters are checked.
    runMessageLoop();

    // Afterwards every host parameter drives the current renderer's patch parameter.
    for (size_t i = 0; i < 8; ++i)
    {
        // Setting 1.0 yields the maximum on the current renderer's patch parameter only if the
        // last rebuild re-attached every host parameter.
        plugin->getParameters()[(int) i]->setValue (1.0f);
        EXPECT_EQ (patchParameterAt (*plugin, i).getValue(), patchParameterAt (*plugin, i).maxValue);
    }
}

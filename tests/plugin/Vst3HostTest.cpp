// The built Murk.vst3 as a host meets it: its factory and classes, its buses and parameters, its
// audio against the engine driven directly, automation and state.

#include "JuceTestEnvironment.h"
#include "DirectEngine.h"
#include "Vst3Host.h"
#include "engine/Endpoints.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <dlfcn.h>

using namespace murk::test;

namespace
{
    // Returns the blob the plug-in gives a host when it saves.
    juce::MemoryBlock getState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    /// Counts what the plug-in reports after each reload of its patch, from its own message
    /// thread: JUCE's hosting hears it as a change of state other than the parameters.
    struct ReloadCounter : public juce::AudioProcessorListener
    {
        explicit ReloadCounter (juce::AudioProcessor& p) : plugin (p)   { plugin.addListener (this); }
        ~ReloadCounter() override                                      { plugin.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++reloads;
        }

        /// Waits until no report has come for a while; returns their count.
        int waitForQuiet()
        {
            // Up to 30 rounds of 300 ms, about nine seconds. The count is quiet once a whole round
            // passes without it changing.
            for (int attempt = 0; attempt < 30; ++attempt)
            {
                auto count = reloads.load();
                runMessageLoop (std::chrono::milliseconds (300));

                if (count == reloads)
                    return count;
            }

            throw std::runtime_error ("the plug-in never stops reporting changes");
        }

        juce::AudioProcessor& plugin;
        // Atomic so the test thread can read the count while the listener callback raises it.
        std::atomic<int> reloads { 0 };
    };
}

//==============================================================================
TEST (Vst3Plugin, FactoryAndClassesCarryTheBuildsIdentity)
{
    // This path exists only for a Linux x86-64 build of the bundle.
    auto library = getBuiltVst3Bundle().getChildFile ("Contents/x86_64-linux/Murk.so");
    ASSERT_TRUE (library.existsAsFile());

    auto handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    // ModuleEntry has to succeed before the factory is asked for.
    ASSERT_TRUE (moduleEntry (handle));

    auto factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Bracken Hollow Records");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // queryInterface adds a reference, so factory2 is released on its own at the end.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
    ASSERT_EQ (factory->countClasses(), 2);

    const std::pair<const char*, Steinberg::uint32> expectedClasses[] = {
        { kVstAudioEffectClass, 0x9182FAEB },           // the audio component
        { kVstComponentControllerClass, 0x1234ABCD },   // its edit controller
    };

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);

        EXPECT_STREQ (classInfo.name, "Murk");
        EXPECT_STREQ (classInfo.category, expectedClasses[i].first);
        EXPECT_STREQ (classInfo.subCategories, "Fx");
        EXPECT_STREQ (classInfo.vendor, "Bracken Hollow Records");
        EXPECT_STREQ (classInfo.version, "0.0.1");
        // rfind at position 0 returns 0 only when sdkVersion starts with "VST 3.".
        EXPECT_EQ (std::string (classInfo.sdkVersion).rfind ("VST 3.", 0), 0u) << classInfo.sdkVersion;
        EXPECT_EQ (classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);

        // JUCE's fixed words with the maker and plug-in codes, both "Murk"
        constexpr Steinberg::uint32 murk = 0x4d75726b;
        // Both classes share the first word and the two code words; only the second word tells the
        // component from the controller.
        auto expectedID = Steinberg::FUID (0xABCDEF01, expectedClasses[i].second, murk, murk);
        EXPECT_TRUE (Steinberg::FUID::fromTUID (classInfo.cid) == expectedID);
    }

    // Both references are released before ModuleExit, and the library is closed only after
    // ModuleExit.
    factory2->release();
    factory->release();
    moduleExit();
    dlclose (handle);
}

TEST (Vst3Plugin, HostsSeeAStereoEffectNamedMurk)
{
    auto description = describeBuiltVst3();

    EXPECT_EQ (description->name, "Murk");
    EXPECT_EQ (description->manufacturerName, "Bracken Hollow Records");
    EXPECT_EQ (description->version, "0.0.1");
    EXPECT_EQ (description->category, "Fx");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto plugin = loadBuiltVst3 (44100.0, 512);
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelCountOfBus (true, 0), 2);
    EXPECT_EQ (plugin->getChannelCountOfBus (false, 0), 2);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (Vst3Plugin, HostsSeeTheEightParameters)
{
    auto plugin = loadBuiltVst3 (44100.0, 512);
    auto& parameters = plugin->getParameters();

    struct Expected { const char* name; float defaultValue; const char* defaultText; const char* textAtOne; };

    // Defaults are normalised over each range. For Drive, 6.0 in 0 to 24 gives 0.25. For Wow Rate,
    // (2.0 − 0.1) / 4.9 gives 0.3877551. For Tone, (8000 − 400) / 19600 gives the same value.
    const Expected expected[] = {
        { "Drive",         0.25f,      "6.0",    "24.0" },
        { "Out Gain",      0.8f,       "0.0",    "6.0" },
        { "Wow Rate",      0.3877551f, "2.0",    "5.0" },
        { "Wow Depth",     0.3f,       "0.3",    "1.0" },
        { "Flutter Rate",  0.2222222f, "15.0",   "50.0" },
        { "Flutter Depth", 0.15f,      "0.15",   "1.0" },
        { "Noise",         0.2f,       "0.2",    "1.0" },
        { "Tone",          0.3877551f, "8000.0", "20000.0" },
    };

    // After the eight, JUCE's wrapper adds its bypass parameter.
    ASSERT_GE (parameters.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        auto& p = *parameters[i];
        SCOPED_TRACE (expected[i].name);

        EXPECT_EQ (p.getName (128), expected[i].name);
        // Both the declared default and the current value must sit at the default in a newly
        // loaded instance.
        EXPECT_NEAR (p.getDefaultValue(), expected[i].defaultValue, 1.0e-6);
        EXPECT_NEAR (p.getValue(), expected[i].defaultValue, 1.0e-6);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 128), expected[i].defaultText);
        EXPECT_EQ (p.getText (1.0f, 128), expected[i].textAtOne);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isDiscrete());
        EXPECT_EQ (p.getLabel(), "");
    }
}

//==============================================================================
struct AudioCase
{
    double sampleRate;
    int blockSize;
};

class Vst3PluginAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P (Vst3PluginAudio, MatchesTheEngineDrivenDirectly)
{
    auto [sampleRate, blockSize] = GetParam();
    auto plugin = loadBuiltVst3 (sampleRate, blockSize);

    // 12388 frames is not a whole number of most of the block sizes, so the last host block is
    // short.
    auto fromPlugin = createInput (3 * 4096 + 100);
    auto fromEngine = fromPlugin;

    processInBlocks (*plugin, fromPlugin, blockSize);

    DirectEngine engine (sampleRate);
    // The direct engine runs the whole buffer in one call, so equality shows that host block size
    // does not change the output.
    engine.process (fromEngine.getArrayOfWritePointers(), 0, fromEngine.getNumSamples());

    EXPECT_EQ (firstDifference (fromPlugin, fromEngine), -1);
}

// Three rates by six block sizes make 18 cases. Sizes 1, 511 and 513 sit around 512 and make
// blocks that are not powers of two. Case names look like 44100Hz_512frames.
INSTANTIATE_TEST_SUITE_P (RatesAndHostBlocks, Vst3PluginAudio,
    ::testing::ValuesIn ([]
    {
        std::vector<AudioCase> cases;

        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 1, 64, 511, 512, 513, 4096 })
                cases.push_back ({ rate, block });

        return cases;
    }()),
    [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.blockSize) + "frames"; });

TEST (Vst3Plugin, AutomationChangesTheAudioFromTheNextBlockOn)
{
    for (int blockSize : { 512, 513 })
    {
        SCOPED_TRACE (std::to_string (blockSize) + "-frame blocks");
        constexpr double sampleRate = 48000.0;
        auto plugin = loadBuiltVst3 (sampleRate, blockSize);

        auto input = createInput (8 * blockSize);
        auto fromPlugin = input, fromEngine = input, unchanged = input;
        // 1536 frames for 512-frame blocks and 1539 for 513, always on a host block boundary.
        const int changeFrame = 3 * blockSize;

        processInBlocks (*plugin, fromPlugin, blockSize, 0, changeFrame);
        // 0.5 on Drive's 0 to 24 range gives the 12 that the engine is set to below.
        plugin->getParameters()[0]->setValueNotifyingHost (0.5f);    // Drive to 12 dB
        plugin->getParameters()[6]->setValueNotifyingHost (0.0f);    // Noise off
        processInBlocks (*plugin, fromPlugin, blockSize, changeFrame);

        DirectEngine engine (sampleRate);
        engine.process (fromEngine.getArrayOfWritePointers(), 0, changeFrame);
        engine.setParameter (performer::endpoints::drive, 12.0f);
        engine.setParameter (performer::endpoints::noise, 0.0f);
        engine.process (fromEngine.getArrayOfWritePointers(), changeFrame, fromEngine.getNumSamples() - changeFrame);

        DirectEngine reference (sampleRate);
        reference.process (unchanged.getArrayOfWritePointers(), 0, unchanged.getNumSamples());

        EXPECT_EQ (firstDifference (fromPlugin, fromEngine), -1);
        // The output matches the unchanged run up to changeFrame and differs at that frame, so the
        // new values take effect on the first sample of the next block and not before.
        EXPECT_EQ (firstDifference (fromPlugin, unchanged), changeFrame);
    }
}

TEST (Vst3Plugin, StateRestoredIntoAnotherInstanceGivesTheSameAudio)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 256;

    struct Setting { int index; cmaj::EndpointHandle handle; float minimum, maximum, normalised; };

    const Setting settings[] = {
        { 0, performer::endpoints::drive,    0.0f,   24.0f,    0.75f },
        { 2, performer::endpoints::wowRate,  0.1f,   5.0f,     0.1f },
        { 3, performer::endpoints::wowDepth, 0.0f,   1.0f,     0.9f },
        { 6, performer::endpoints::noise,    0.0f,   1.0f,     0.5f },
        { 7, performer::endpoints::tone,     400.0f, 20000.0f, 0.2f },
    };

    auto original = loadBuiltVst3 (sampleRate, blockSize);

    for (auto& setting : settings)
        original->getParameters()[setting.index]->setValueNotifyingHost (setting.normalised);

    auto warmUp = createInput (blockSize);
    processInBlocks (*original, warmUp, blockSize);
    // The state is taken after the settings have been made and one block has been processed.
    auto state = getState (*original);

    auto restored = loadBuiltVst3 (sampleRate, blockSize);
    ReloadCounter reloads (*restored);
    // Reports left over from loading are waited out first, so the later comparison counts only
    // what restoring causes.
    auto reloadsBefore = reloads.waitForQuiet();
    restored->setStateInformation (state.getData(), (int) state.getSize());

    // The host reads the values straight away. They are the whole of this state, so the patch
    // is not reloaded and the sound goes on without a gap.
    for (auto& setting : settings)
        EXPECT_NEAR (restored->getParameters()[setting.index]->getValue(), setting.normalised, 1.0e-6);

    // The restored instance gives back the same bytes it was given.
    EXPECT_EQ (getState (*restored), state);
    EXPECT_EQ (reloads.waitForQuiet(), reloadsBefore);

    auto fromRestored = createInput (4096), fromEngine = fromRestored;
    processInBlocks (*restored, fromRestored, blockSize);

    DirectEngine engine (sampleRate);

    for (auto& setting : settings)
        engine.setParameter (setting.handle, (setting.maximum - setting.minimum) * setting.normalised + setting.minimum);

    engine.process (fromEngine.getArrayOfWritePointers(), 0, fromEngine.getNumSamples());

    EXPECT_EQ (firstDifference (fromRestored, fromEngine), -1);
}

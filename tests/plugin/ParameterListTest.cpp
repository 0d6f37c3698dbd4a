// The host parameter list: built once, in the patch's order and groups, then moved over to the
// patch parameters of every new renderer; what each patch change tells the host.

#include "ProcessorFixture.h"
#include "DirectEngine.h"
#include "TestPlugin.h"
#include "engine/Endpoints.h"
#include "plugin/Parameter.h"

#include <thread>

using namespace murk::test;

TEST (ParameterList, BuiltOnceInThePatchsOrder)
{
    auto plugin = createPlugin();
    const char* ids[] = { "drive", "outGain", "wowRate", "wowDepth", "flutterRate", "flutterDepth", "noise", "tone" };

    ASSERT_EQ (plugin->getParameters().size(), 8);
    EXPECT_TRUE (plugin->getParameterTree().getSubgroups (false).isEmpty());
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (dynamic_cast<Plugin::Parameter&> (*plugin->getParameters()[i]).getParameterID(), ids[i]);
}

TEST (ParameterList, FollowsEachNewRendererAndTellsTheHostOnce)
{
    // On the message thread the pair of changes comes as the swap happens: the first finds no
    // renderer, the second the new one. From a host thread both are handled later and find the new
    // renderer; the parameters are moved over at the swap, and the first one reports it.
    for (bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "rebuilt on a host thread" : "rebuilt on the message thread");

        auto plugin = createPlugin();
        auto hostParameters = plugin->getHostParameters();
        ChangeRecorder recorder;
        plugin->addListener (&recorder);

        auto rebuild = [&] { plugin->prepareToPlay (48000.0, 256); };

        if (fromHostThread)
            std::thread (rebuild).join();
        else
            rebuild();

        EXPECT_TRUE (runMessageLoopUntil ([&] { return recorder.changes.size() >= 2; }));
        ASSERT_EQ (recorder.changes.size(), 2u);
        EXPECT_EQ (recorder.changes[0].parameterInfoChanged, fromHostThread);
        EXPECT_EQ (recorder.changes[1].parameterInfoChanged, ! fromHostThread);

        for (auto& change : recorder.changes)
        {
            EXPECT_FALSE (change.latencyChanged);
            EXPECT_FALSE (change.programChanged);
            EXPECT_TRUE (change.nonParameterStateChanged);
        }

        // Same objects, same IDs and indices, now driving the new renderer.
        EXPECT_EQ (plugin->getHostParameters(), hostParameters);
        plugin->getParameters()[3]->setValue (1.0f);
        EXPECT_EQ (plugin->getPatch().getCurrentRenderer()->parameterList[3]->getValue(), 1.0f);

        // Another change with the same renderer reports no parameter change.
        recorder.changes.clear();
        plugin->patchChanged();
        ASSERT_EQ (recorder.changes.size(), 1u);
        EXPECT_FALSE (recorder.changes[0].parameterInfoChanged);

        plugin->removeListener (&recorder);
    }
}

TEST (ParameterList, AutomationStraightAfterARebuildOnAHostThreadReachesTheNewRenderer)
{
    auto plugin = createPlugin();
    std::thread ([&] { plugin->prepareToPlay (48000.0, 512); }).join();

    // The message thread hasn't run yet; the host automates and plays at once.
    plugin->getParameters()[0]->setValue (0.5f);

    auto fromPlugin = createTestBuffer (2048), fromEngine = fromPlugin;
    juce::MidiBuffer midi;
    plugin->processBlock (fromPlugin, midi);

    DirectEngine engine (48000.0);
    engine.setParameter (performer::endpoints::drive, 12.0f);
    engine.process (fromEngine.getArrayOfWritePointers(), 0, fromEngine.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (fromPlugin.getReadPointer (channel), fromEngine.getReadPointer (channel), sizeof (float) * 2048), 0);

    runMessageLoop();
}

TEST (ParameterList, GroupsFollowTheGroupPaths)
{
    struct Case { juce::String path; juce::StringArray levels; };

    // Each level: the group's ID, its name.
    const Case cases[] = {
        { "P",     { "/P|P" } },
        { "P/Q",   { "/P|P", "/P/Q|Q" } },
        { "/X",    { "/|", "//X|X" } },
        { "P/",    { "/P|P", "/P/|" } },
        { "P//Q",  { "/P|P", "/P/|", "/P//Q|Q" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        juce::AudioProcessorParameterGroup root;
        std::map<juce::String, juce::AudioProcessorParameterGroup*> groups;

        auto innermost = Plugin::getOrCreateGroup (groups, root, {}, c.path);
        EXPECT_EQ (Plugin::getOrCreateGroup (groups, root, {}, c.path), innermost);

        const juce::AudioProcessorParameterGroup* group = &root;

        for (auto& level : c.levels)
        {
            auto subgroups = group->getSubgroups (false);
            ASSERT_EQ (subgroups.size(), 1);
            group = subgroups[0];
            EXPECT_EQ (group->getID(), level.upToFirstOccurrenceOf ("|", false, false));
            EXPECT_EQ (group->getName(), level.fromFirstOccurrenceOf ("|", false, false));
            EXPECT_EQ (group->getSeparator(), "/");
        }

        EXPECT_EQ (group, innermost);
    }

    // P and P/Q share the group of P.
    juce::AudioProcessorParameterGroup root;
    std::map<juce::String, juce::AudioProcessorParameterGroup*> groups;
    auto p = Plugin::getOrCreateGroup (groups, root, {}, "P");
    auto q = Plugin::getOrCreateGroup (groups, root, {}, "P/Q");
    EXPECT_EQ (root.getSubgroups (false).size(), 1);
    EXPECT_EQ (p->getSubgroups (false), juce::Array<const juce::AudioProcessorParameterGroup*> { q });
}

TEST (ParameterList, GroupedParametersTakeTheHostsIndicesDepthFirst)
{
    FakeEngineSpec spec;
    spec.programDetails = programDetails ({ stereoStream ("in"),
                                            parameterEvent ("a", R"("group": "X")"),
                                            parameterEvent ("b", R"("max": 2)"),
                                            parameterEvent ("c", R"("group": "X")") },
                                          { stereoStream ("out") });

    TestPlugin plugin (TestPlugin::makeManifest ("org.test.groups", "Groups", "", "[]"), spec);

    auto& hostParameters = plugin.getHostParameters();
    ASSERT_EQ (hostParameters.size(), 3u);
    EXPECT_EQ (hostParameters[0]->getParameterID(), "a");
    EXPECT_EQ (hostParameters[1]->getParameterID(), "b");
    EXPECT_EQ (hostParameters[2]->getParameterID(), "c");

    // The host numbers them through the tree: group X (a, c), then b.
    EXPECT_EQ (hostParameters[0]->getParameterIndex(), 0);
    EXPECT_EQ (hostParameters[2]->getParameterIndex(), 1);
    EXPECT_EQ (hostParameters[1]->getParameterIndex(), 2);

    auto subgroups = plugin.getParameterTree().getSubgroups (false);
    ASSERT_EQ (subgroups.size(), 1);
    EXPECT_EQ (subgroups[0]->getName(), "X");
    EXPECT_EQ (subgroups[0]->getParameters (false).size(), 2);
}

TEST (ParameterList, LatencyIsTheRenderersInWholeFrames)
{
    for (auto [latency, expected] : { std::pair { 2.9, 2 }, std::pair { 0.0, 0 } })
    {
        FakeEngineSpec spec;
        spec.programDetails = programDetails ({ stereoStream ("in") }, { stereoStream ("out") });
        spec.latency = latency;

        TestPlugin plugin (TestPlugin::makeManifest ("org.test.latency", "Latency", "", "[]"), spec);
        EXPECT_EQ (plugin.getLatencySamples(), expected);

        // A patch without parameters leaves the list empty.
        EXPECT_TRUE (plugin.getHostParameters().empty());
        EXPECT_EQ (plugin.getParameters().size(), 0);

        ChangeRecorder recorder;
        plugin.addListener (&recorder);
        plugin.prepareToPlay (48000.0, 128);

        // The processor's own reports (JUCE adds one of its own for each latency it is given).
        std::vector<juce::AudioProcessorListener::ChangeDetails> reports;
        std::copy_if (recorder.changes.begin(), recorder.changes.end(), std::back_inserter (reports),
                      [] (auto& change) { return change.nonParameterStateChanged; });
        ASSERT_EQ (reports.size(), 2u);

        // The first change of the pair finds no renderer, so the latency drops to 0 and comes back.
        EXPECT_EQ (reports[0].latencyChanged, expected != 0);
        EXPECT_EQ (reports[1].latencyChanged, expected != 0);
        EXPECT_EQ (recorder.changes.size(), expected != 0 ? 4u : 2u);
        EXPECT_EQ (plugin.getLatencySamples(), expected);
        EXPECT_TRUE (plugin.getHostParameters().empty());
        plugin.removeListener (&recorder);
    }
}

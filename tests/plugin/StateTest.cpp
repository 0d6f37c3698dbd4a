// The state blob: what a save holds, how a restore applies (once per distinct blob, on the
// message thread), and what bad blobs and odd trees do.

#include "ProcessorFixture.h"
#include "TestPlugin.h"
#include "DirectEngine.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace murk::test;

namespace
{
    // getStateInformation writes into a fresh, empty block.
    juce::MemoryBlock save (juce::AudioProcessor& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    }

    juce::ValueTree treeOf (const juce::MemoryBlock& block)
    {
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    // flush trims the target block to the bytes actually written, so the blob ends where the tree
    // ends.
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        tree.writeToStream (out);
        out.flush();
        return block;
    }

    /// Hands the blob to the processor as a host would and lets the message thread apply it.
    void restore (juce::AudioProcessor& plugin, const juce::MemoryBlock& blob)
    {
        // The host call only queues part of the work. Running the message loop for 1 ms gives a
        // queued apply the chance to run before the test looks.
        plugin.setStateInformation (blob.getData(), (int) blob.getSize());
        runMessageLoop (std::chrono::milliseconds (1));
    }

    // Plain values read from the current renderer's parameter list, in its order. The patch must
    // have a renderer when this is called.
    std::vector<float> patchValues (Plugin& plugin)
    {
        std::vector<float> values;

        for (auto& p : plugin.getPatch().getCurrentRenderer()->parameterList)
            values.push_back (p->getValue());

        return values;
    }

    // Comparisons with patchValues assume these defaults come in the same order as the renderer's
    // parameter list.
    std::vector<float> defaultValues()
    {
        std::vector<float> values;

        for (const auto& parameter : murk::test::getParameterDefaults())
            values.push_back (parameter.value);

        return values;
    }

    // One 512-sample block. Any nonzero magnitude on channel 0 counts as sound.
    bool playsSound (Plugin& plugin)
    {
        auto buffer = createTestBuffer (512);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 512) > 0.0f;
    }

    // The value is a var, so tests can store numbers or text in V, as the load has to read both.
    juce::ValueTree param (const char* id, juce::var value)
    {
        juce::ValueTree item ("PARAM");
        item.setProperty ("ID", id, nullptr);
        item.setProperty ("V", value, nullptr);
        return item;
    }

    // The serialised bytes in a MemoryBlock, which is the form a stored VALUE's value property
    // takes.
    juce::MemoryBlock serialised (const choc::value::Value& value)
    {
        auto bytes = value.serialise();
        return { bytes.data(), bytes.size() };
    }
}

TEST (PluginState, AFreshProcessorSavesItsParameterValues)
{
    auto plugin = createPlugin();
    auto tree = treeOf (save (*plugin));

    EXPECT_TRUE (tree.hasType ("Cmajor"));
    // No root properties, because this patch's view is not resizable (see
    // TheEditorSizeTravelsOnlyForResizableViews).
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 1);

    auto params = tree.getChild (0);
    EXPECT_TRUE (params.hasType ("PARAMS"));

    // Float defaults are stored widened to double. For example, 0.3f is saved as
    // 0.30000001192092896, so the checks below use exact equality.
    const std::pair<const char*, double> expected[] = {
        { "drive", 6.0 }, { "outGain", 0.0 }, { "wowRate", 2.0 }, { "wowDepth", 0.30000001192092896 },
        { "flutterRate", 15.0 }, { "flutterDepth", 0.15000000596046448 }, { "noise", 0.20000000298023224 },
        { "tone", 8000.0 },
    };

    ASSERT_EQ (params.getNumChildren(), 8);

    for (int i = 0; i < 8; ++i)
    {
        auto item = params.getChild (i);
        EXPECT_TRUE (item.hasType ("PARAM"));
        EXPECT_EQ (item.getProperty ("ID").toString(), expected[i].first);
        // V must be saved as a double, not as text.
        EXPECT_TRUE (item.getProperty ("V").isDouble());
        EXPECT_EQ (static_cast<double> (item.getProperty ("V")), expected[i].second) << expected[i].first;
    }
}

TEST (PluginState, SavingReplacesWhatTheBlockHeld)
{
    auto plugin = createPlugin();
    auto expected = save (*plugin);

    // 10000 bytes of 0xab beforehand. Equality shows that the save replaced the contents and left
    // no old tail.
    juce::MemoryBlock block (10000, true);
    block.fillWith (0xab);
    plugin->getStateInformation (block);

    EXPECT_EQ (block, expected);
}

TEST (PluginState, ARestoredBlobGivesANewProcessorTheSameValues)
{
    auto original = createPlugin();
    // Normalised settings, including both ends, 0 and 1.
    const float settings[] = { 0.123456f, 0.9f, 0.0f, 1.0f, 0.33333334f, 0.75f, 0.05f, 0.6180339f };

    for (int i = 0; i < 8; ++i)
        original->getParameters()[i]->setValue (settings[i]);

    auto restored = createPlugin();
    restore (*restored, save (*original));

    // Compares plain values on the renderers, not only the normalised host-side ones.
    EXPECT_EQ (patchValues (*restored), patchValues (*original));
    EXPECT_EQ (save (*restored), save (*original));
    EXPECT_EQ (restored->getStatus().text, "Loaded: Murk");
}

TEST (PluginState, ARestoreOfValuesAloneTakesEffectAtOnceWithoutAReload)
{
    auto source = createPlugin();
    // blobA and blobB differ only in parameter 0, set to normalised 0.5 and 1.0.
    source->getParameters()[0]->setValue (0.5f);
    auto blobA = save (*source);
    source->getParameters()[0]->setValue (1.0f);
    auto blobB = save (*source);

    auto plugin = createPlugin();
    auto& patch = plugin->getPatch();
    auto renderer = patch.getCurrentRenderer();
    // The recorder collects the processor's change notifications. It must stay empty, because a
    // values-only restore reloads nothing.
    ChangeRecorder recorder;
    plugin->addListener (&recorder);

    auto restoreAndCheck = [&] (const juce::MemoryBlock& blob)
    {
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        // Reading back straight after setStateInformation must already give the restored blob, as
        // a host may save right away.
        EXPECT_EQ (save (*plugin), blob);   // before the message thread has run
        runMessageLoop (std::chrono::milliseconds (1));
        EXPECT_EQ (save (*plugin), blob);
    };

    restoreAndCheck (blobA);
    // The same blob twice in a row must apply both times.
    restoreAndCheck (blobA);

    // A change after the restore: restoring A again brings A back.
    plugin->getParameters()[1]->setValue (0.0f);
    [[maybe_unused]] auto saved = save (*plugin);
    restoreAndCheck (blobA);
    restoreAndCheck (blobB);
    restoreAndCheck (blobA);
    // The last restore was blobA, whose parameter 0 was normalised 0.5. The patch reads that back
    // as 12.
    EXPECT_EQ (patchValues (*plugin)[0], 12.0f);

    // No reload, so nothing for the host to mark as changed and no gap in the sound.
    EXPECT_EQ (patch.getCurrentRenderer(), renderer);
    EXPECT_TRUE (recorder.changes.empty());
    EXPECT_EQ (plugin->getStatus().text, "Loaded: Murk");
    plugin->removeListener (&recorder);
}

TEST (PluginState, AnEmptyBlobResetsEveryParameter)
{
    auto plugin = createPlugin();

    for (auto* p : plugin->getParameters())
        p->setValue (1.0f);

    // The empty blob resets every parameter, each of which was set to 1 just before.
    restore (*plugin, {});
    EXPECT_EQ (patchValues (*plugin), defaultValues());

    // The same empty blob again resets what changed since.
    plugin->getParameters()[0]->setValue (1.0f);
    // Restoring the same empty blob a second time still resets, so a repeated blob is not ignored.
    restore (*plugin, {});
    EXPECT_EQ (patchValues (*plugin), defaultValues());
}

TEST (PluginState, ARejectedStateIsReportedAndThePatchPlaysOn)
{
    auto plugin = createPlugin();
    // Normalised 1 gives parameter 0 the plain value 24, which must survive the refused restore.
    plugin->getParameters()[0]->setValue (1.0f);
    auto renderer = plugin->getPatch().getCurrentRenderer();

    // A tree with a different root type is refused as a whole.
    restore (*plugin, blobOf (juce::ValueTree ("SomethingElse")));

    EXPECT_EQ (plugin->getStatus().text, "Failed to load: invalid state");
    EXPECT_TRUE (plugin->getStatus().isError);
    EXPECT_EQ (plugin->getPatch().getCurrentRenderer(), renderer);
    EXPECT_EQ (patchValues (*plugin)[0], 24.0f);
    EXPECT_TRUE (playsSound (*plugin));

    // A later good state loads and clears the report.
    restore (*plugin, {});
    EXPECT_EQ (plugin->getStatus().text, "Loaded: Murk");
    EXPECT_FALSE (plugin->getStatus().isError);
}

TEST (PluginState, AnUnreadableManifestIsReportedAndThePatchPlaysOn)
{
    FakeEngineSpec spec;
    spec.programDetails = programDetails ({ stereoStream ("in"), parameterEvent ("p", R"("init": 0.5)") }, { stereoStream ("out") });
    TestPlugin plugin (TestPlugin::makeManifest ("org.test.manifest", "Manifest", "", "[]"), spec);
    auto renderer = plugin.getPatch().getCurrentRenderer();
    ASSERT_EQ (plugin.getStatus().text, "Loaded: Manifest");

    *plugin.manifestFile = "not a manifest";
    plugin.applyNewState (juce::ValueTree ("Cmajor"));

    // The text comes from parsing the manifest, not from the state check.
    EXPECT_EQ (plugin.getStatus().text, "The patch file did not contain a valid JSON object");
    EXPECT_TRUE (plugin.getStatus().isError);
    EXPECT_EQ (plugin.getPatch().getCurrentRenderer(), renderer);
    EXPECT_TRUE (plugin.getPatch().isPlayable());
}

TEST (PluginState, BadBlobsNeitherCrashNorStopThePatch)
{
    auto source = createPlugin();
    source->getParameters()[2]->setValue (0.9f);
    auto good = save (*source);

    std::vector<juce::MemoryBlock> blobs;

    // Every prefix of the good blob, from 1 byte up to one byte short: a cut at each possible
    // point.
    for (size_t length = 1; length < good.getSize(); ++length)
        blobs.emplace_back (good.getData(), length);

    juce::Random random (99);

    // 200 random blobs of 1 to 399 bytes. The seed is fixed at 99, and nextInt's range leaves out
    // its upper end.
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock blob ((size_t) random.nextInt ({ 1, 400 }));

        for (size_t b = 0; b < blob.getSize(); ++b)
            blob[b] = (char) random.nextInt (256);

        // Every other blob starts with the root type's name and its terminating zero, 7 bytes in
        // all.
        if (i % 2 == 0)
            blob.copyFrom ("Cmajor", 0, 7);   // garbage behind a believable start

        blobs.push_back (blob);
    }

    auto plugin = createPlugin();

    for (auto& blob : blobs)
    {
        restore (*plugin, blob);
        // ASSERT stops at the first blob that leaves the patch unplayable or the processor
        // suspended.
        ASSERT_TRUE (plugin->getPatch().isPlayable());
        ASSERT_FALSE (plugin->isSuspended());
    }

    EXPECT_TRUE (playsSound (*plugin));
}

TEST (PluginState, BlobsWhoseCountsCannotBeTrueAreRefused)
{
    // Counts that JUCE's reader would trust: it would reserve gigabytes, loop for minutes or
    // recurse until the stack ran out. Each is refused at once and the patch plays on.
    auto huge = [] (std::initializer_list<uint8_t> prefix)
    {
        juce::MemoryBlock blob;
        blob.append (prefix.begin(), prefix.size());
        return blob;
    };

    juce::MemoryBlock deep;

    for (int i = 0; i < 10000; ++i)
        deep.append ("A\0\0\x01\x01", 5);   // a tree "A" with no properties and one child, over and over

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "children",   huge ({ 'C', 0, 0, 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        { "properties", huge ({ 'C', 0, 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        { "binary",     huge ({ 'C', 0, 0x01, 0x01, 'v', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 8 }) },
        { "array",      huge ({ 'C', 0, 0x01, 0x01, 'v', 0, 0x01, 0x10, 7, 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        { "nesting",    deep },
        { "the most negative count, which JUCE's reader negates", huge ({ 'C', 0, 0x84, 0x00, 0x00, 0x00, 0x80 }) },
    };

    // A fresh processor per case, so each refusal is checked from the same starting point.
    for (auto& [what, blob] : cases)
    {
        SCOPED_TRACE (what);
        auto plugin = createPlugin();
        auto renderer = plugin->getPatch().getCurrentRenderer();

        restore (*plugin, blob);

        EXPECT_EQ (plugin->getStatus().text, "Failed to load: invalid state");
        EXPECT_EQ (plugin->getPatch().getCurrentRenderer(), renderer);
        EXPECT_TRUE (playsSound (*plugin));
    }
}

TEST (PluginState, ParameterEntriesAsTheLoadReadsThem)
{
    juce::ValueTree params ("PARAMS");
    params.appendChild (param ("drive", 100.0), nullptr);                 // clamped to the range
    params.appendChild (param ("nonsense", 1.0), nullptr);                // no such parameter
    params.appendChild (param ("wowRate", 3.0), nullptr);
    params.appendChild (param ("wowRate", 4.0), nullptr);                 // the later one wins
    params.appendChild (param ("noise", "0.5"), nullptr);                 // JUCE's conversion of a text

    juce::ValueTree withoutValue ("PARAM");
    withoutValue.setProperty ("ID", "tone", nullptr);
    params.appendChild (withoutValue, nullptr);                           // stays at its default

    juce::ValueTree otherType ("ANYTHING");
    otherType.setProperty ("ID", "outGain", nullptr);
    otherType.setProperty ("V", -6.0, nullptr);
    params.appendChild (otherType, nullptr);                              // counts whatever its type

    juce::ValueTree secondParams ("PARAMS");
    secondParams.appendChild (param ("flutterRate", 40.0), nullptr);      // only the first PARAMS counts

    juce::ValueTree tree ("Cmajor");
    tree.appendChild (params, nullptr);
    tree.appendChild (secondParams, nullptr);

    auto plugin = createPlugin();
    plugin->applyNewState (tree);

    // Reading the expected values: drive's 100 is clamped to 24, outGain gets -6 from the entry
    // with the other type, and wowRate ends at 4 from the later entry. wowDepth, flutterRate 15,
    // flutterDepth and tone 8000 keep their defaults. noise is 0.5, read from text.
    EXPECT_EQ (patchValues (*plugin), (std::vector<float> { 24.0f, -6.0f, 4.0f, 0.3f, 15.0f, 0.15f, 0.5f, 8000.0f }));
}

TEST (PluginState, StoredValuesAsTheStateCarriesThem)
{
    auto object = choc::value::createObject();
    object.setMember ("x", 1);

    juce::ValueTree state ("STATE");

    auto value = [&] (juce::var key, juce::var v)
    {
        juce::ValueTree item ("VALUE");
        item.setProperty ("key", key, nullptr);
        item.setProperty ("value", v, nullptr);
        state.appendChild (item, nullptr);
    };

    juce::Array<juce::var> numbers { 1, 2.5, "three" };
    juce::DynamicObject::Ptr dynamicObject (new juce::DynamicObject());
    dynamicObject->setProperty ("y", true);

    value ("serialised", serialised (object));
    value ("text", "hello");
    value ("flag", true);
    value ("whole", 42);
    value ("real", 0.25);
    value ("list", numbers);
    value ("json", juce::var (dynamicObject.get()));
    value ("", 1);                                            // empty key: skipped
    value (7, 1);                                             // a key that isn't text: skipped
    value ("nothing", juce::var());                           // void: skipped
    value ("broken", juce::MemoryBlock ("\x01\x02\x03", 3));  // doesn't deserialise: skipped
    state.appendChild (juce::ValueTree ("OTHER"), nullptr);  // not a VALUE: skipped

    juce::ValueTree tree ("Cmajor");
    tree.appendChild (state, nullptr);

    auto plugin = createPlugin();
    // A key that the tree does not mention stays: applying the STATE adds and replaces keys but
    // removes none.
    plugin->getPatch().setStoredStateValue ("kept", choc::value::Value ("untouched"));
    plugin->applyNewState (tree);

    auto& stored = plugin->getPatch().getStoredStateValues();
    auto list = choc::value::createEmptyArray();
    // Whole numbers come out as int64 choc values, for both this array element and "whole".
    list.addArrayElement (choc::value::Value (int64_t (1)));
    list.addArrayElement (choc::value::Value (2.5));
    list.addArrayElement (choc::value::Value ("three"));
    auto json = choc::value::createObject();
    json.setMember ("y", true);

    // std::map sorts by key: flag, json, kept, list, real, serialised, text, whole. The loop below
    // checks the saved items in this order.
    const std::map<std::string, choc::value::Value> expected {
        { "flag", choc::value::Value (true) }, { "json", json }, { "kept", choc::value::Value ("untouched") },
        { "list", list }, { "real", choc::value::Value (0.25) }, { "serialised", object },
        { "text", choc::value::Value ("hello") }, { "whole", choc::value::Value (int64_t (42)) },
    };

    EXPECT_EQ (stored, expected);

    // A save carries them in the patch's order, serialised, before the parameters.
    auto saved = treeOf (save (*plugin));
    ASSERT_EQ (saved.getNumChildren(), 2);
    auto savedState = saved.getChild (0);
    EXPECT_TRUE (savedState.hasType ("STATE"));
    ASSERT_EQ (savedState.getNumChildren(), (int) expected.size());

    int i = 0;

    for (auto& [key, v] : expected)
    {
        auto item = savedState.getChild (i++);
        EXPECT_EQ (item.getProperty ("key").toString(), juce::String (key));
        auto* block = item.getProperty ("value").getBinaryData();
        ASSERT_NE (block, nullptr);
        // Each saved value must deserialise back to exactly the expected choc value.
        EXPECT_EQ (choc::value::Value::deserialise (block->getData(), block->getSize()), v) << key;
    }
}

TEST (PluginState, TheEditorSizeTravelsOnlyForResizableViews)
{
    juce::ValueTree tree ("Cmajor");
    tree.setProperty ("viewWidth", 800, nullptr);
    tree.setProperty ("viewHeight", 500, nullptr);

    // This view is not resizable, so the size in the tree is dropped and nothing is saved.
    auto plugin = createPlugin();   // its view is not resizable
    plugin->applyNewState (tree);
    EXPECT_FALSE (plugin->allViewsResizable());
    EXPECT_EQ (treeOf (save (*plugin)).getNumProperties(), 0);

    FakeEngineSpec spec;
    spec.programDetails = programDetails ({ stereoStream ("in") }, { stereoStream ("out") });

    TestPlugin resizable (TestPlugin::makeManifest ("org.test.view", "View", "", R"({"src": "view.js", "width": 300, "height": 200})"), spec);
    EXPECT_TRUE (resizable.allViewsResizable());
    // The resizable view saves no size until a state has given it one.
    EXPECT_EQ (treeOf (save (resizable)).getNumProperties(), 0);   // no size stored yet

    resizable.applyNewState (tree);
    auto saved = treeOf (save (resizable));
    // viewWidth has to be the first property, in front of viewHeight.
    EXPECT_EQ (saved.getPropertyName (0).toString(), "viewWidth");
    EXPECT_EQ ((int) saved.getProperty ("viewWidth"), 800);
    EXPECT_EQ ((int) saved.getProperty ("viewHeight"), 500);
}

TEST (PluginState, ASaveWithoutARendererHasNoParameters)
{
    auto plugin = createPlugin();
    // With the renderer gone, the save still writes an empty PARAMS child.
    plugin->getPatch().unload();

    auto tree = treeOf (save (*plugin));
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (0).hasType ("PARAMS"));
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 0);
}

TEST (PluginState, SavingWhileThePatchIsRebuiltOnAnotherThread)
{
    // A host may save on one thread while it activates on another and the message thread applies
    // a restored state: every save sees one whole renderer.
    auto plugin = createPlugin();
    std::atomic<bool> running { true };
    std::atomic<int> incomplete { 0 }, saves { 0 };

    std::thread host ([&]
    {
        while (running)
        {
            // A whole save has all 8 PARAM entries. Any other count is recorded as incomplete.
            if (treeOf (save (*plugin)).getChild (0).getNumChildren() != 8)
                ++incomplete;

            ++saves;
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        // prepareToPlay runs on a separate thread that is joined at once, alternating between two
        // rates so each call forces a rebuild.
        std::thread ([&] { plugin->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 128); }).join();

        juce::ValueTree params ("PARAMS");
        // drive gets a new value each round (0, 0.5, 1.0, and so on), so each restore changes
        // something.
        params.appendChild (param ("drive", i * 0.5), nullptr);
        juce::ValueTree tree ("Cmajor");
        tree.appendChild (params, nullptr);
        restore (*plugin, blobOf (tree));
    }

    // Waits for at least 50 saves, so the check rests on a minimum count even if the loop finished
    // quickly.
    while (saves < 50)
        std::this_thread::yield();

    running = false;
    host.join();
    EXPECT_EQ (incomplete, 0);
}

//==============================================================================
namespace
{
    /// A blob that sets the fake patch's two parameters and its stored value "k", laid out as the
    /// processor saves it.
    juce::MemoryBlock blobWith (float p, float q, const std::string& storedText)
    {
        juce::ValueTree item ("VALUE");
        item.setProperty ("key", "k", nullptr);
        // Stored value "k". Blobs with different texts need a reload, while blobs with the same
        // text differ only in values.
        item.setProperty ("value", serialised (choc::value::Value (storedText)), nullptr);
        juce::ValueTree state ("STATE");
        state.appendChild (item, nullptr);

        juce::ValueTree params ("PARAMS");
        params.appendChild (param ("p", (double) p), nullptr);
        params.appendChild (param ("q", (double) q), nullptr);

        juce::ValueTree tree ("Cmajor");
        tree.appendChild (state, nullptr);
        tree.appendChild (params, nullptr);
        return blobOf (tree);
    }

    /// The Linux thread ID of the calling thread.
    pid_t currentThreadID()   { return static_cast<pid_t> (::syscall (SYS_gettid)); }

    /// Waits until the thread sleeps in the kernel (here: waits for a lock); false after 10 s.
    bool waitUntilBlocked (pid_t thread)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (std::chrono::steady_clock::now() < deadline)
        {
            // In the stat line, the state letter comes two characters after the last ')'. rfind is
            // used because the thread name in parentheses may itself contain ')'. 'S' is an
            // interruptible sleep.
            std::ifstream stat ("/proc/self/task/" + std::to_string (thread) + "/stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());

            if (auto end = text.rfind (')'); end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S')
                return true;

            std::this_thread::yield();
        }

        return false;
    }

    /// A host thread that restores one blob when told to, and tells its thread ID.
    struct HostThread
    {
        // The thread sets id before started. Once the constructor returns, id therefore holds the
        // worker's thread ID.
        explicit HostThread (std::function<void()> work)
            : thread ([this, work = std::move (work)] { id = currentThreadID(); started = true; work(); })
        {
            while (! started)
                std::this_thread::yield();
        }

        // Joining in the destructor makes the work finish before the object and whatever it
        // references go away.
        ~HostThread()   { thread.join(); }

        std::atomic<bool> started { false };
        std::atomic<pid_t> id { 0 };
        // Declared last so started and id are initialised before the thread that writes them
        // begins.
        std::thread thread;
    };

    /// A processor over a patch with two parameters, whose builds a test can hold back.
    struct RaceFixture
    {
        // duringNextBuild is declared before plugin, so it already exists when the plugin's
        // constructor may run onLoad.
        RaceFixture() : plugin (TestPlugin::makeManifest ("org.test.race", "Race", "", "[]"), makeSpec()) {}

        FakeEngineSpec makeSpec()
        {
            FakeEngineSpec spec;
            spec.programDetails = programDetails ({ stereoStream ("in"), parameterEvent ("p", R"("init": 0.5)"),
                                                    parameterEvent ("q", R"("init": 0.5)") }, { stereoStream ("out") });
            // std::exchange takes the hook out before calling it, so it runs for the next build
            // only. A build that the hook itself causes does not run it again.
            spec.onLoad = [this] { if (auto hook = std::exchange (duringNextBuild, {})) hook(); };
            return spec;
        }

        // Unlike the free restore helper, this does not run the message loop, so any reload stays
        // queued until deliverQueued.
        void restore (const juce::MemoryBlock& blob)   { plugin.setStateInformation (blob.getData(), (int) blob.getSize()); }

        /// Delivers what is queued for the message thread, reloads included.
        void deliverQueued()
        {
            // A marker is posted behind everything already queued, and the loop runs until it
            // arrives. The shared_ptr keeps the flag alive if the wait times out and the callback
            // runs later.
            auto delivered = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([delivered] { *delivered = true; });
            ASSERT_TRUE (runMessageLoopUntil ([&] { return *delivered; }));
        }

        std::function<void()> duringNextBuild;
        // The member order matters: see the constructor comment.
        TestPlugin plugin;
    };
}

TEST (PluginState, TheLastRestoreWinsOverAReloadThatIsStillToCome)
{
    // Blobs with stored values need a reload, which the message thread runs later: here the test
    // holds it back by not running the message loop, or for a time of 1 ms.
    const auto blobA = blobWith (0.1f, 0.2f, "a"), blobB = blobWith (0.7f, 0.8f, "b");

    struct Sequence
    {
        const char* name;
        std::function<void (RaceFixture&)> steps;
        // A reference to blobA or blobB, which outlive the sequences.
        const juce::MemoryBlock& expected;
    };

    const Sequence sequences[] = {
        { "A then B at once", [&] (RaceFixture& f) { f.restore (blobA); f.restore (blobB); }, blobB },
        { "A then B 1 ms later", [&] (RaceFixture& f) { f.restore (blobA); runMessageLoop (std::chrono::milliseconds (1)); f.restore (blobB); }, blobB },
        { "A, an edit, A", [&] (RaceFixture& f) { f.restore (blobA); f.plugin.getParameters()[0]->setValue (0.9f); f.restore (blobA); }, blobA },
        { "A, its reload, an edit, A", [&] (RaceFixture& f) { f.restore (blobA); f.deliverQueued(); f.plugin.getParameters()[1]->setValue (0.9f); f.restore (blobA); }, blobA },
        { "A, B, A", [&] (RaceFixture& f) { f.restore (blobA); f.restore (blobB); f.restore (blobA); }, blobA },
    };

    for (auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        // A fresh fixture per sequence, so no queued reload carries over.
        RaceFixture fixture;
        sequence.steps (fixture);
        EXPECT_EQ (save (fixture.plugin), sequence.expected);   // at once, for a host that reads back

        // Delivering the queued reloads afterwards must not change what the host already read.
        fixture.deliverQueued();
        EXPECT_EQ (save (fixture.plugin), sequence.expected);
        EXPECT_EQ (fixture.plugin.getStatus().text, "Loaded: Race");
    }
}

TEST (PluginState, ARestoreDuringABuildWinsOverIt)
{
    // The build is held inside the engine's load until a host thread's restore is waiting for it.
    const auto blobA = blobWith (0.1f, 0.2f, "a"), blobB = blobWith (0.7f, 0.8f, "b");

    for (bool duringActivation : { false, true })
    {
        SCOPED_TRACE (duringActivation ? "the first build after an activation at a new rate" : "the reload of an earlier restore");
        RaceFixture fixture;
        std::unique_ptr<HostThread> restorer;

        // Runs inside the next build. It starts a host thread that restores B and waits until that
        // thread is blocked, so the restore is waiting while the build is still under way.
        fixture.duringNextBuild = [&]
        {
            restorer = std::make_unique<HostThread> ([&] { fixture.restore (blobB); });
            EXPECT_TRUE (waitUntilBlocked (restorer->id));
        };

        // The HostThread in the if branch is a temporary that is joined at the end of the
        // statement, so the activation and its build finish before the code goes on.
        if (duringActivation)
            HostThread activation ([&] { fixture.plugin.prepareToPlay (48000.0, 256); });
        else
            fixture.restore (blobA);

        fixture.deliverQueued();
        // Joins the restorer, so B's restore has returned before the checks.
        restorer.reset();
        EXPECT_EQ (save (fixture.plugin), blobB);

        fixture.deliverQueued();
        EXPECT_EQ (save (fixture.plugin), blobB);
        // The restore must not undo the activation's rate. Without an activation, the fixture
        // stays at 44100.
        EXPECT_EQ (fixture.plugin.getPatch().getPlaybackParams().sampleRate, duringActivation ? 48000.0 : 44100.0);
    }
}

TEST (PluginState, ChangedStoredValuesReloadOnceForManyRestores)
{
    RaceFixture fixture;
    auto renderer = fixture.plugin.getPatch().getCurrentRenderer();

    fixture.restore (blobWith (0.1f, 0.2f, "a"));
    fixture.deliverQueued();
    // The first stored value needs a reload, which replaces the renderer.
    EXPECT_NE (fixture.plugin.getPatch().getCurrentRenderer(), renderer);

    // Three restores before the message thread runs share one reload (two patch changes, one
    // for the old renderer and one for the new); values alone need none.
    ChangeRecorder recorder;
    fixture.plugin.addListener (&recorder);
    // Three different texts restored before any delivery.
    fixture.restore (blobWith (0.3f, 0.2f, "b"));
    fixture.restore (blobWith (0.4f, 0.2f, "c"));
    fixture.restore (blobWith (0.5f, 0.2f, "d"));
    fixture.deliverQueued();
    EXPECT_EQ (recorder.changes.size(), 2u);

    // Same text "d" as the last restore, only new values, so there is no reload and the count
    // stays at 2.
    fixture.restore (blobWith (0.9f, 0.9f, "d"));
    fixture.deliverQueued();
    EXPECT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (save (fixture.plugin), blobWith (0.9f, 0.9f, "d"));
    fixture.plugin.removeListener (&recorder);
}

TEST (PluginState, AutomationWhileTheMessageThreadReloadsIsKept)
{
    // Host automation reaches the old renderer while the new one builds; the new one takes it over.
    for (bool fromRestore : { true, false })
    {
        SCOPED_TRACE (fromRestore ? "a reload after a restore" : "a rebuild for a new rate");
        RaceFixture fixture;
        fixture.duringNextBuild = [&]
        {
            // Automation from another thread during the build, joined before the build goes on.
            std::thread ([&] { fixture.plugin.getParameters()[1]->setValue (0.9f); }).join();
        };

        if (fromRestore)
        {
            fixture.restore (blobWith (0.1f, 0.2f, "a"));
            fixture.deliverQueued();
        }
        else
        {
            fixture.plugin.prepareToPlay (48000.0, 256);
        }

        // The new value must show both on the processor's parameter and on the renderer that was
        // built.
        EXPECT_FLOAT_EQ (fixture.plugin.getParameters()[1]->getValue(), 0.9f);
        EXPECT_FLOAT_EQ (fixture.plugin.getPatch().getCurrentRenderer()->parameterList[1]->getValue(), 0.9f);
    }
}

TEST (PluginState, ARestoreIntoAFailedBuildLoadsWithItsValues)
{
    RaceFixture fixture;
    // Every next build throws, so the activation leaves the patch unplayable and reported as an
    // error.
    fixture.duringNextBuild = [] { throw std::runtime_error ("engine out of order"); };
    fixture.plugin.prepareToPlay (48000.0, 256);
    ASSERT_FALSE (fixture.plugin.getPatch().isPlayable());
    ASSERT_TRUE (fixture.plugin.getStatus().isError);

    juce::ValueTree params ("PARAMS");
    params.appendChild (param ("p", 0.25), nullptr);
    juce::ValueTree tree ("Cmajor");
    tree.appendChild (params, nullptr);
    fixture.restore (blobOf (tree));
    // The restore after the failed build must trigger a load that now succeeds.
    fixture.deliverQueued();

    ASSERT_TRUE (fixture.plugin.getPatch().isPlayable());
    EXPECT_EQ (fixture.plugin.getStatus().text, "Loaded: Race");
    EXPECT_EQ (fixture.plugin.getPatch().getCurrentRenderer()->parameterList[0]->getValue(), 0.25f);
    // q is not in the blob, so it gets its init value of 0.5.
    EXPECT_EQ (fixture.plugin.getPatch().getCurrentRenderer()->parameterList[1]->getValue(), 0.5f);
}

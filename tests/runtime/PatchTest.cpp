/*
 * Exercises cmaj::Patch through gtest cases that load the test manifest from virtual files,
 * rebuild with new playback params, unload, and inspect the renderer left behind. RecordedPatch
 * turns each Patch callback into a text tag in one event list, and takeEvents hands the list over
 * and clears it, so each check sees only the calls of one step. Most cases run the real engine
 * from performer::createEngine. A few install the recording engine factory from TestPatch to add
 * endpoints and read the performer calls. Other cases cover stored state values, the patch worker
 * hook and the view list.
 */
#include "TestPatch.h"
#include "engine/MurkEngine.h"

#include <gtest/gtest.h>

#include <sstream>

using murk::test::createTestLoadParams;

namespace
{
    /// A patch whose callbacks write what happens into `events`.
    struct RecordedPatch
    {
        // The defaults give a rate and block size that a load accepts; a test passes a rate the
        // engine refuses to force a failing build.
        RecordedPatch (double rate = 44100, uint32_t blockSize = 128)
        {
            // Every callback captures this, so a RecordedPatch has to stay where it was built for
            // its events to land in its own list.
            patch.stopPlayback  = [this] { events.push_back ("stop"); };
            patch.startPlayback = [this] { events.push_back ("start"); };
            // The tag tells apart the two patchChanged calls of a swap: the first comes with no
            // patch loaded, the second with the new one in place.
            patch.patchChanged  = [this] { events.push_back (patch.isLoaded() ? "changed: loaded" : "changed: empty"); };
            patch.statusChanged = [this] (const cmaj::Patch::Status& s)
            {
                // Errors get a trailing marker, so a failed status can't be mistaken for a good
                // one with similar text.
                events.push_back ("status: " + s.statusMessage + (s.messages.hasErrors() ? " (error)" : ""));
            };
            // Without a factory a load only reports an error, as the noEngine case further down
            // checks.
            patch.createEngine = performer::createEngine;
            patch.setPlaybackParams ({ rate, blockSize, 2, 2 });
        }

        // std::exchange returns the events so far and leaves an empty list, so the next step is
        // compared on its own.
        std::vector<std::string> takeEvents()   { return std::exchange (events, {}); }

        cmaj::Patch patch;
        std::vector<std::string> events;
    };

    // A successful load or rebuild reports loading, stops playback, empties and refills the patch,
    // restarts playback and reports the patch's name, in this order.
    const std::vector<std::string> swapWithSuccess =
    {
        "status: Loading: Test.cmajorpatch", "stop", "changed: empty", "changed: loaded", "start", "status: Loaded: Murk"
    };
}

// A default Patch has default params, no callbacks and the loader's own name and UID, and it
// refuses rebuild and resetPerformer while nothing is loaded.
TEST (Patch, StartsEmpty)
{
    cmaj::Patch patch;
    EXPECT_EQ (patch.getPlaybackParams(), cmaj::Patch::PlaybackParams {});
    EXPECT_FALSE (patch.isLoaded());
    EXPECT_FALSE (patch.stopPlayback || patch.startPlayback || patch.patchChanged || patch.statusChanged
                   || patch.handleOutputEvent || patch.createContextForPatchWorker || patch.createEngine);
    EXPECT_EQ (patch.getName(), "Cmajor Patch Loader");
    EXPECT_EQ (patch.getDescription(), "");
    EXPECT_EQ (patch.getUID(), "cmajor");
    EXPECT_TRUE (patch.getManifest()->manifestFile.empty());
    EXPECT_TRUE (patch.getManifest()->views.empty());
    EXPECT_FALSE (patch.rebuild());
    EXPECT_FALSE (patch.resetPerformer());

    // Without a rate or block size, a load does nothing at all.
    cmaj::Patch::PlaybackParams noRate { 0, 128, 2, 2 }, noBlockSize { 44100, 0, 2, 2 };

    // Each set lacks exactly one of rate and block size; either lack makes loadPatch return false
    // before any callback runs.
    for (auto& params : { noRate, noBlockSize })
    {
        RecordedPatch recorded;
        recorded.patch.setPlaybackParams (params);
        EXPECT_FALSE (recorded.patch.loadPatch (createTestLoadParams()));
        EXPECT_TRUE (recorded.events.empty());
        EXPECT_FALSE (recorded.patch.isLoaded());
    }
}

// Load, rebuild and unload each yield a fixed callback order; a rebuild makes a new renderer with
// the new params.
TEST (Patch, LoadRebuildAndUnloadCallTheCallbacksInOrder)
{
    RecordedPatch r;

    EXPECT_TRUE (r.patch.loadPatch (createTestLoadParams()));
    EXPECT_EQ (r.takeEvents(), swapWithSuccess);
    EXPECT_TRUE (r.patch.isPlayable());
    EXPECT_EQ (r.patch.getName(), "Murk");
    EXPECT_EQ (r.patch.getDescription(), "Lo-fi Tape Saturation & Wobble");
    EXPECT_EQ (r.patch.getUID(), "com.example.murk");

    // The old pointer is only compared, never dereferenced, after the rebuild replaces the
    // renderer.
    auto* first = r.patch.getCurrentRenderer();
    r.patch.setPlaybackParams ({ 48000, 256, 2, 2 });
    EXPECT_TRUE (r.patch.rebuild());
    EXPECT_EQ (r.takeEvents(), swapWithSuccess);
    EXPECT_EQ (r.patch.getCurrentRenderer()->playbackParams, (cmaj::Patch::PlaybackParams { 48000, 256, 2, 2 }));
    EXPECT_NE (r.patch.getCurrentRenderer(), first);

    r.patch.unload();
    // An unload stops and empties without a start, and its status message is empty, so the tag
    // ends right after the colon.
    EXPECT_EQ (r.takeEvents(), (std::vector<std::string> { "stop", "changed: empty", "status: " }));
    EXPECT_FALSE (r.patch.isLoaded());
    EXPECT_EQ (r.patch.getName(), "Cmajor Patch Loader");
    // The name falls back to the loader's, but the manifest of the last load request stays
    // readable.
    EXPECT_EQ (r.patch.getManifest()->name, "Murk");   // the last load request's

    // With nothing loaded, a second unload makes no callback at all.
    r.patch.unload();
    EXPECT_TRUE (r.events.empty());
}

TEST (Patch, AFailedBuildLeavesPlaybackStoppedAndReportsItsErrors)
{
    // 200000 is only the rate; the block size keeps its default of 128.
    RecordedPatch r (200000);   // above the engine's highest rate

    EXPECT_FALSE (r.patch.loadPatch (createTestLoadParams()));
    // A failed build still goes through stop and the empty and loaded pair, but never start, and
    // its status carries the engine's error.
    EXPECT_EQ (r.takeEvents(), (std::vector<std::string> { "status: Loading: Test.cmajorpatch", "stop", "changed: empty",
                                                           "changed: loaded", "status: error: frequency out of range (error)" }));
    // The renderer holding the error counts as loaded, though not playable.
    EXPECT_TRUE (r.patch.isLoaded());
    EXPECT_FALSE (r.patch.isPlayable());
    EXPECT_TRUE (r.patch.getCurrentRenderer()->errors.hasErrors());

    // A later good build recovers.
    r.patch.setPlaybackParams ({ 96000, 128, 2, 2 });
    // A good rebuild after the failure gives the same sequence as a fresh load.
    EXPECT_TRUE (r.patch.rebuild());
    EXPECT_EQ (r.takeEvents(), swapWithSuccess);

    // A Patch with no createEngine set reports that as its status and fails the load.
    cmaj::Patch noEngine;
    noEngine.setPlaybackParams ({ 44100, 128, 2, 2 });
    std::string status;
    noEngine.statusChanged = [&] (const cmaj::Patch::Status& s) { status = s.statusMessage; };
    EXPECT_FALSE (noEngine.loadPatch (createTestLoadParams()));
    EXPECT_EQ (status, "error: No engine factory has been set");

    // Asking for a build from source fails with this test bundle and leaves the patch not
    // playable.
    auto fromSource = createTestLoadParams();
    fromSource.manifest.needsToBuildSource = true;
    EXPECT_FALSE (r.patch.loadPatch (fromSource));
    EXPECT_FALSE (r.patch.isPlayable());
}

TEST (Patch, RebuildIsDeclinedWithoutRateOrBlockSizeAndTheOldRendererKeepsWorking)
{
    RecordedPatch r;
    ASSERT_TRUE (r.patch.loadPatch (createTestLoadParams()));
    auto* renderer = r.patch.getCurrentRenderer();
    r.takeEvents();

    // Each set clears one of rate and block size, and each is stored, as the getPlaybackParams
    // check shows, yet rebuild declines it without a callback.
    for (auto params : { cmaj::Patch::PlaybackParams { 0, 128, 2, 2 }, cmaj::Patch::PlaybackParams { 48000, 0, 2, 2 } })
    {
        r.patch.setPlaybackParams (params);
        EXPECT_FALSE (r.patch.rebuild());
        EXPECT_TRUE (r.events.empty());
        EXPECT_EQ (r.patch.getCurrentRenderer(), renderer);
        EXPECT_EQ (r.patch.getPlaybackParams(), params);

        // Both channels start at 0.5, so a changed last sample shows the kept renderer still
        // processed the block in place.
        std::vector<float> left (64, 0.5f), right (64, 0.5f);
        float* channels[] = { left.data(), right.data() };
        r.patch.process (channels, 64, {});
        EXPECT_NE (left[63], 0.5f);   // still rendered by the old renderer
    }
}

TEST (Patch, RebuildReadsTheManifestAgainAndReportsAFailureAsItsStatus)
{
    RecordedPatch r;
    // Rate and block size are set by RecordedPatch, yet a rebuild with no earlier load fails
    // silently.
    EXPECT_FALSE (r.patch.rebuild());   // rate and block size are set, but nothing was ever loaded
    EXPECT_TRUE (r.events.empty());

    // The reader captures a shared string and builds a new stream from its current text on every
    // read, so edits made after the load reach the next rebuild.
    auto manifestText = std::make_shared<std::string> (murk::test::testManifestJSON);
    cmaj::Patch::LoadParams params;
    params.manifest.needsToBuildSource = false;
    params.manifest.initialiseWithVirtualFile ("Test.cmajorpatch",
        [manifestText] (const std::string& name) -> std::shared_ptr<std::istream>
        {
            // Any other file name gets a null stream.
            return name == "Test.cmajorpatch" ? std::make_shared<std::istringstream> (*manifestText) : nullptr;
        },
        {}, {}, {});

    ASSERT_TRUE (r.patch.loadPatch (params));
    // Drive is set before the failing rebuild, to show the value outlives it.
    r.patch.findParameter ("drive")->setValue (12.5f, false);
    r.takeEvents();

    // A manifest that no longer reads: the new renderer is installed with the error, playback stays stopped.
    *manifestText = "{}";
    // The rebuild rereads the manifest, and "{}" lacks a required property, so the error arrives
    // as the status after the usual stop and swap.
    EXPECT_FALSE (r.patch.rebuild());
    EXPECT_EQ (r.takeEvents(), (std::vector<std::string> { "status: Loading: Test.cmajorpatch", "stop", "changed: empty", "changed: loaded",
                                                           "status: error: The manifest must contain a property \"CmajorVersion\" (error)" }));
    EXPECT_FALSE (r.patch.isPlayable());

    // Once it reads again, the next rebuild picks up its new content and the values from before the failure.
    auto renamed = std::string (murk::test::testManifestJSON);
    // find locates the first quoted "Murk", the name field, since "Murk.cmajor" is followed by a
    // dot; 6 is the length of the quoted name, quotes included, so "Mire" replaces it.
    renamed.replace (renamed.find ("\"Murk\""), 6, "\"Mire\"");
    *manifestText = renamed;
    EXPECT_TRUE (r.patch.rebuild());
    EXPECT_EQ (r.events.back(), "status: Loaded: Mire");
    // The 12.5 set before the failed rebuild comes back after the good one.
    EXPECT_EQ (r.patch.findParameter ("drive")->getValue(), 12.5f);
}

TEST (Patch, RebuildCarriesParameterValuesOver)
{
    RecordedPatch r;
    auto params = createTestLoadParams();
    // Tone starts from the load request's value rather than its default.
    params.parameterValues["tone"] = 1000.0f;
    ASSERT_TRUE (r.patch.loadPatch (params));

    // The old parameter object is kept to show that the rebuild makes new ones that still hold the
    // old values.
    auto oldDrive = r.patch.findParameter ("drive");
    oldDrive->setValue (12.5f, false);

    r.patch.setPlaybackParams ({ 48000, 128, 2, 2 });
    ASSERT_TRUE (r.patch.rebuild());

    auto newDrive = r.patch.findParameter ("drive");
    EXPECT_NE (newDrive, oldDrive);
    EXPECT_EQ (newDrive->getValue(), 12.5f);
    EXPECT_EQ (r.patch.findParameter ("tone")->getValue(), 1000.0f);
    // Noise was never set, so it keeps its default through the rebuild.
    EXPECT_EQ (r.patch.findParameter ("noise")->getValue(), 0.2f);

    // A new load starts from its own values again.
    ASSERT_TRUE (r.patch.loadPatch (createTestLoadParams()));
    // A fresh load ignores values set before it and drive returns to its initial 6.
    EXPECT_EQ (r.patch.findParameter ("drive")->getValue(), 6.0f);
}

TEST (Patch, InitialValuesAreClampedSnappedAndSentToTheNewPerformer)
{
    murk::test::RecordingEngineOptions options;
    // An extra parameter with range 0 to 10 in steps of 2.5, added by the recording engine at
    // handle 100.
    options.extraInputs = { R"({"endpointID": "stepped", "endpointType": "event", "purpose": "parameter",
                                "dataType": {"type": "float32"}, "annotation": {"min": 0, "max": 10, "step": 2.5}})" };
    murk::test::PerformerCallLog log;

    cmaj::Patch patch;
    patch.createEngine = murk::test::createRecordingEngineFactory (options, log);
    patch.setPlaybackParams ({ 44100, 128, 2, 2 });

    auto params = createTestLoadParams();
    // Drive 100 clamps to 24 and outGain -100 to -24; stepped 6 lies 1 from 5 and 1.5 from 7.5, so
    // it snaps to 5; "nothing" matches no parameter and is dropped.
    params.parameterValues = { { "drive", 100.0f }, { "outGain", -100.0f }, { "wowDepth", 0.5f }, { "stepped", 6.0f }, { "nothing", 3.0f } };
    ASSERT_TRUE (patch.loadPatch (params));

    auto& renderer = *patch.getCurrentRenderer();
    // Eight parameters come from the engine and one from the extra input.
    ASSERT_EQ (renderer.parameterList.size(), 9u);

    const char* ids[] = { "drive", "outGain", "wowRate", "wowDepth", "flutterRate", "flutterDepth", "noise", "tone", "stepped" };
    const float values[] = { 24.0f, -24.0f, 2.0f, 0.5f, 15.0f, 0.15f, 0.2f, 8000.0f, 5.0f };
    // Engine parameters take handles 2 to 9; the extra one takes firstExtraHandle, 100.
    const cmaj::EndpointHandle handles[] = { 2, 3, 4, 5, 6, 7, 8, 9, 100 };

    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (renderer.parameterList[i]->endpointID, ids[i]);
        EXPECT_EQ (renderer.parameterList[i]->getValue(), values[i]);
    }

    float buffer[2][8] = {};
    float* channels[] = { buffer[0], buffer[1] };
    // The initial values reach the performer as input events during this first process call, which
    // the log then shows.
    patch.process (channels, 8, {});

    std::vector<murk::test::PerformerCall> events;

    // Only addInputEvent calls matter here; the log also holds block size, frame and advance
    // calls.
    for (auto& c : log.calls)
        if (c.kind == murk::test::PerformerCall::Kind::addInputEvent)
            events.push_back (c);

    ASSERT_EQ (events.size(), 9u);

    for (size_t i = 0; i < 9; ++i)
    {
        // One event goes out per parameter, in parameterList order, each with its clamped or
        // snapped value.
        EXPECT_EQ (events[i].handle, handles[i]);
        EXPECT_EQ (events[i].floatValue, values[i]);
    }
}

TEST (Patch, ReadsRendererDetailsFromTheEngine)
{
    RecordedPatch r;
    ASSERT_TRUE (r.patch.loadPatch (createTestLoadParams()));
    auto& renderer = *r.patch.getCurrentRenderer();

    // Nine inputs are audio in at handle 1 plus the eight parameters; the one output is at handle
    // 10.
    EXPECT_EQ (renderer.inputEndpoints.size(), 9u);
    EXPECT_EQ (renderer.outputEndpoints.size(), 1u);
    EXPECT_EQ (renderer.inputEndpoints[0].handle, 1u);
    EXPECT_EQ (renderer.outputEndpoints[0].handle, 10u);
    EXPECT_EQ (renderer.latency, 0.0);
    // The performer reports a maximum of 512 while the playback block size is 128; the build
    // settings check below finds the same 512.
    EXPECT_EQ (renderer.performer->getMaximumBlockSize(), 512u);
    EXPECT_FALSE (renderer.hasMIDIInput || renderer.hasMIDIOutput || renderer.hasTimelineEndpoints);
    EXPECT_EQ (renderer.numAudioOutputChannels, 2u);
    EXPECT_EQ (renderer.manifest.name, "Murk");
    EXPECT_EQ (choc::com::takeString (renderer.engine.engine->getBuildSettings()).find ("\"maxBlockSize\": 512") != std::string::npos, true);
}

TEST (Patch, FindsTimelineAndMIDIEndpointsByTheirTypes)
{
    murk::test::RecordingEngineOptions options;
    // Timeline endpoints are found by their std::timeline classes and the MIDI input by its
    // std::midi::Message class; the endpoint IDs play no part.
    options.extraInputs =
    {
        R"({"endpointID": "midiIn", "endpointType": "event", "purpose": "midi in",
            "dataType": {"type": "object", "class": "std::midi::Message", "members": {"message": {"type": "int32"}}}})",
        R"({"endpointID": "sig", "endpointType": "event", "dataType": {"type": "object", "class": "std::timeline::TimeSignature",
            "members": {"numerator": {"type": "int32"}, "denominator": {"type": "int32"}}}})",
        R"({"endpointID": "tempo", "endpointType": "event", "dataType": {"type": "object", "class": "std::timeline::Tempo",
            "members": {"bpm": {"type": "float32"}}}})",
        R"({"endpointID": "transport", "endpointType": "event", "dataType": {"type": "object", "class": "std::timeline::TransportState",
            "members": {"flags": {"type": "int32"}}}})",
        R"({"endpointID": "position", "endpointType": "event", "dataType": {"type": "object", "class": "std::timeline::Position",
            "members": {"frameIndex": {"type": "int64"}, "quarterNote": {"type": "float64"}, "barStartQuarterNote": {"type": "float64"}}}})",
    };
    // The output's purpose "midi out" also marks it as MIDI for the recording performer's event
    // replay.
    options.extraOutputs = { R"({"endpointID": "midiOut", "endpointType": "event", "purpose": "midi out",
                                 "dataType": {"type": "object", "class": "std::midi::Message", "members": {"message": {"type": "int32"}}}})" };
    murk::test::PerformerCallLog log;

    cmaj::Patch patch;
    patch.createEngine = murk::test::createRecordingEngineFactory (options, log);
    patch.setPlaybackParams ({ 44100, 128, 2, 2 });
    ASSERT_TRUE (patch.loadPatch (createTestLoadParams()));
    auto& r = *patch.getCurrentRenderer();

    EXPECT_TRUE (r.hasMIDIInput && r.hasMIDIOutput && r.hasTimelineEndpoints);
    EXPECT_EQ (r.timeSignature.endpointID, "sig");
    EXPECT_EQ (r.tempo.endpointID, "tempo");
    EXPECT_EQ (r.transportState.endpointID, "transport");
    EXPECT_EQ (r.position.endpointID, "position");
    // Each timeline value object has the members and types its endpoint declares.
    EXPECT_TRUE (r.position.value["frameIndex"]->isInt64());
    EXPECT_TRUE (r.timeSignature.value["denominator"]->isInt32());

    // The value objects post as the endpoints' own data; other values are refused.
    auto tempo = r.tempo.value;
    // A copy of the endpoint's own object with bpm set matches the tempo endpoint's type and is
    // accepted.
    tempo.getMember ("bpm") = choc::value::Value (120.0f);
    EXPECT_TRUE (r.performer->postEvent ("tempo", tempo));
    // A bare float is refused for an object endpoint; audioIn and unknown IDs are refused too.
    EXPECT_FALSE (r.performer->postEvent ("tempo", choc::value::Value (120.0f)));
    EXPECT_FALSE (r.performer->postEvent ("audioIn", choc::value::Value (1.0f)));
    EXPECT_FALSE (r.performer->postEvent ("unknown", choc::value::Value (1.0f)));
    EXPECT_TRUE (r.performer->postEvent ("drive", choc::value::Value (3.0f)));
    // Drive is float32, so a double is refused though a float is accepted.
    EXPECT_FALSE (r.performer->postEvent ("drive", choc::value::Value (3.0)));
}

TEST (Patch, KeepsStoredValuesInKeyOrder)
{
    cmaj::Patch patch;
    // Each set that changes the map returns true; setting b to 3 again changes nothing and returns
    // false.
    EXPECT_TRUE (patch.setStoredStateValue ("b", choc::value::Value (2)));
    EXPECT_TRUE (patch.setStoredStateValue ("a", choc::value::Value ("text")));
    EXPECT_TRUE (patch.setStoredStateValue ("c", choc::value::Value (true)));
    EXPECT_TRUE (patch.setStoredStateValue ("b", choc::value::Value (3)));
    EXPECT_FALSE (patch.setStoredStateValue ("b", choc::value::Value (3)));   // unchanged
    // An empty Value removes the key, so c is gone afterwards.
    EXPECT_TRUE (patch.setStoredStateValue ("c", choc::value::Value()));

    std::vector<std::string> keys;
    for (auto& [key, value] : patch.getStoredStateValues())
        keys.push_back (key);

    // Keys come back sorted, not in the order they were set.
    EXPECT_EQ (keys, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ (patch.getStoredStateValues().at ("b"), choc::value::Value (3));
    // Removing a key that isn't there reports no change.
    EXPECT_FALSE (patch.setStoredStateValue ("missing", choc::value::Value()));
    EXPECT_EQ (patch.getStoredStateValues().size(), 2u);
}

TEST (Patch, ReportsAPatchWorkerThatCannotStart)
{
    RecordedPatch r;
    // Installs the web view worker hook, which the test then finds set.
    cmaj::enableWebViewPatchWorker (r.patch);
    ASSERT_TRUE (r.patch.createContextForPatchWorker);

    auto params = createTestLoadParams();
    // The test manifest declares no worker, so the hook is never asked and the load succeeds.
    EXPECT_TRUE (r.patch.loadPatch (params));   // no worker declared: the factory is not asked

    // This manifest names worker.js, a file that is not among the virtual files.
    murk::test::VirtualFiles files { { { "w.cmajorpatch", R"({"CmajorVersion": 1, "ID": "abcd", "name": "n", "version": "1", "worker": "worker.js"})" } } };
    // Reusing params with a new manifest lets the same patch load again, this time with a worker.
    files.initialise (params.manifest, "w.cmajorpatch");
    r.takeEvents();
    EXPECT_FALSE (r.patch.loadPatch (params));
    EXPECT_EQ (r.events.back(), "status: error: The patch worker \"worker.js\" could not be started (error)");
}

TEST (Patch, KeepsAListOfItsViews)
{
    struct View : public cmaj::PatchView
    {
        // PatchView is built with the patch, and the checks below show that construction puts the
        // view on the patch's list.
        View (cmaj::Patch& p, std::vector<std::string>& l, std::string n) : PatchView (p), log (l), name (std::move (n)) {}
        void sendMessage (const choc::value::ValueView& m) override   { log.push_back (name + ": " + std::string (m["type"]->getString())); }
        std::vector<std::string>& log;
        std::string name;
    };

    cmaj::Patch patch;
    std::vector<std::string> log;
    auto message = choc::value::createObject();
    message.setMember ("type", "status");

    {
        View a (patch, log, "a"), b (patch, log, "b");
        // Adding a view already on the list leaves one entry, as the two-line log shows.
        patch.addView (a);   // already on the list
        patch.sendMessageToViews (message);
        EXPECT_EQ (log, (std::vector<std::string> { "a: status", "b: status" }));

        patch.removeView (a);
        EXPECT_FALSE (patch.isViewActive (a));
        // A view added again after removal goes to the end, so b now hears first.
        patch.addView (a);   // back at the end
        log.clear();
        patch.sendMessageToViews (message);
        EXPECT_EQ (log, (std::vector<std::string> { "b: status", "a: status" }));
    }

    log.clear();
    // Leaving the scope destroyed both views, and with them their entries on the list.
    patch.sendMessageToViews (message);   // destroyed views have left the list
    EXPECT_TRUE (log.empty());
}

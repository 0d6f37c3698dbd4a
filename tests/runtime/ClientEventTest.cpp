/*
 * Checks that a loaded patch carries parameter changes and output events from whichever thread
 * makes them to its views and its output handler, always on the message thread. Deliveries are
 * only posted, so every test pumps the loop itself with runMessageLoopUntil or runMessageLoopFor
 * on the thread that owns it. RecordingView keeps the last announced value of each parameter and
 * counts messages that arrive off the message thread; LoadedPatch loads the test patch, optionally
 * on a recording engine. PacedQueue then tests the pacing of a ClientEventQueue on its own,
 * without a patch.
 */
#include "TestPatch.h"
#include "AllocationCounter.h"
#include "choc/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>
#include <thread>

using murk::test::createTestLoadParams;

namespace
{
    /// Runs the message loop on this thread until `done` holds (or five seconds have passed).
    template <typename Condition>
    bool runMessageLoopUntil (Condition&& done)
    {
        // The deadline is fixed once on entry, so five seconds bound the whole wait rather than
        // each pass.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        // done is checked before any pending work runs, so a condition that already holds returns
        // true at once.
        while (! done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            choc::messageloop::runPending();
            // Posted deliveries only run in runPending above; the short sleep keeps the poll from
            // spinning a core while other threads post.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    /// Runs the message loop for a while, for checks that nothing arrives.
    void runMessageLoopFor (std::chrono::milliseconds duration)
    {
        auto end = std::chrono::steady_clock::now() + duration;

        // Unlike runMessageLoopUntil this always runs for the whole duration, so anything that
        // would arrive within it has the chance to, which is what a check that a count stayed
        // unchanged needs.
        while (std::chrono::steady_clock::now() < end)
        {
            choc::messageloop::runPending();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    /// A view that keeps the last "param_value" of each parameter, and notes a message that
    /// arrives anywhere but on the message thread.
    struct RecordingView : public cmaj::PatchView
    {
        using PatchView::PatchView;

        // Every test expects messagesOffTheMessageThread to stay zero, so any message sent from
        // another thread shows up as a failure.
        void sendMessage (const choc::value::ValueView& m) override
        {
            if (! choc::messageloop::isMessageThread())
                ++messagesOffTheMessageThread;

            // Only "param_value" messages touch lastValues and numParamValues; all other message
            // types are ignored.
            if (m["type"]->getString() == "param_value")
            {
                // Keyed by endpointID, so a later value for a parameter overwrites the earlier one
                // and lastValues.size() counts distinct parameters heard, which the tests compare
                // with 8.
                lastValues[std::string (m["message"]["endpointID"]->getString())] = m["message"]["value"]->get<float>();
                ++numParamValues;
            }
        }

        bool hasValue (const std::string& id, float value) const
        {
            auto v = lastValues.find (id);
            // An exact float comparison; the tests pass either the value the parameter itself
            // reports or one they set exactly.
            return v != lastValues.end() && v->second == value;
        }

        std::map<std::string, float> lastValues;
        int numParamValues = 0;
        int messagesOffTheMessageThread = 0;
    };

    struct LoadedPatch
    {
        explicit LoadedPatch (std::function<cmaj::Engine()> engineFactory = {})
        {
            murk::test::prepareForViews (patch, std::move (engineFactory));
            // A failed load is only recorded as a test failure; the test goes on and its later
            // checks fail on their own.
            EXPECT_TRUE (patch.loadPatch (createTestLoadParams()));
        }

        cmaj::Patch patch;
    };
}

TEST (ClientEvents, ParameterChangesFromEveryThreadReachEveryViewOnTheMessageThread)
{
    LoadedPatch p;
    RecordingView a (p.patch), b (p.patch);

    // Host automation: changes and blocks on an audio thread, which must not allocate.
    size_t audioThreadAllocations = 1;

    std::thread audioThread ([&]
    {
        auto drive = p.patch.findParameter ("drive");
        std::vector<float> left (512), right (512);
        float* channels[] = { left.data(), right.data() };

        // Opened after the buffers and the parameter lookup, so only the setValue and process
        // calls in the loop are counted.
        murk::test::AllocationScope scope;

        // Blocks 0 to 120 make 121 blocks, with drive stepping 0.0, 0.1, up to 12.0, so each block
        // carries a new value.
        for (int block = 0; block <= 120; ++block)
        {
            drive->setValue (static_cast<float> (block) * 0.1f, false);
            p.patch.process (channels, 512, {});
        }

        audioThreadAllocations = scope.allocations();
    });

    audioThread.join();
    // audioThreadAllocations starts at 1, so this passes only once the thread has written its own
    // count.
    EXPECT_EQ (audioThreadAllocations, 0u);

    // Reads the value the parameter holds after the last block instead of recomputing 120 * 0.1f,
    // so the comparison below uses exactly what was announced last.
    auto finalDrive = p.patch.findParameter ("drive")->getValue();
    // Each view only has to end with the last value; values in between may have been skipped.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return a.hasValue ("drive", finalDrive) && b.hasValue ("drive", finalDrive); }));

    // Far fewer messages than changes: a parameter has one announcement queued at a time.
    EXPECT_LT (a.numParamValues, 60);

    // A change on a host thread, then one on the message thread (as a page makes it).
    std::thread ([&] { p.patch.findParameter ("tone")->setValue (1000.0f, false); }).join();
    // The change above was made on a separate thread that was joined before waiting, so its
    // announcement was posted from off the message thread.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return a.hasValue ("tone", 1000.0f) && b.hasValue ("tone", 1000.0f); }));

    // Made on this thread, the one that runs the message loop.
    p.patch.findParameter ("noise")->setValue (0.5f, false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return a.hasValue ("noise", 0.5f) && b.hasValue ("noise", 0.5f); }));

    // An unchanged value announces nothing.
    auto before = a.numParamValues;
    p.patch.findParameter ("noise")->setValue (0.5f, false);
    // 50 ms of pumping gives any announcement of the repeated 0.5 time to show up; the count must
    // stay as it was.
    runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_EQ (a.numParamValues, before);

    // Covers every message of the test: audio thread, host thread and message thread.
    EXPECT_EQ (a.messagesOffTheMessageThread + b.messagesOffTheMessageThread, 0);
}

TEST (ClientEvents, TheViewsOfANewRendererHearItsInitialValues)
{
    LoadedPatch p;
    RecordingView view (p.patch);
    p.patch.findParameter ("wowRate")->setValue (3.0f, false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.hasValue ("wowRate", 3.0f); }));

    // New playback parameters, so the rebuild below makes a new renderer.
    p.patch.setPlaybackParams ({ 48000, 256, 2, 2 });
    // Cleared so only values announced by the new renderer are counted.
    view.lastValues.clear();
    EXPECT_TRUE (p.patch.rebuild());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.lastValues.size() == 8; }));
    // wowRate, set before the rebuild, survives into the new renderer; tone, never set here,
    // reports 8000.
    EXPECT_EQ (view.lastValues["wowRate"], 3.0f);   // carried over
    EXPECT_EQ (view.lastValues["tone"], 8000.0f);
}

TEST (ClientEvents, OutputEventsReachTheHandlerOnTheMessageThreadWithTheirFrames)
{
    murk::test::RecordingEngineOptions options;
    murk::test::PerformerCallLog log;
    // Adds an int32 event output named "console" and a MIDI output to what the recording engine
    // reports.
    options.extraOutputs = { R"({"endpointID": "console", "endpointType": "event", "dataType": {"type": "int32"}})",
                             R"({"endpointID": "midiOut", "endpointType": "event", "purpose": "midi out",
                                 "dataType": {"type": "object", "class": "Message", "members": {"message": {"type": "int32"}}}})" };
    // From the expected strings below, this emits -5 on "console" at frame 5 of each sub-block.
    options.emittedEvents = { { 5, -5 } };
    options.emittedMIDI = { { 3, 0x903c7f } };

    LoadedPatch p (murk::test::createRecordingEngineFactory (options, log));
    std::vector<std::string> received;

    // received is pushed to only here, on the message thread, and read by the test on that same
    // thread.
    p.patch.handleOutputEvent = [&] (uint64_t frame, std::string_view endpointID, const choc::value::ValueView& value)
    {
        EXPECT_TRUE (choc::messageloop::isMessageThread());
        received.push_back (std::string (endpointID) + " " + std::to_string (value->getInt32()) + " at " + std::to_string (frame));
    };

    std::vector<float> left (1000), right (1000);
    float* channels[] = { left.data(), right.data() };

    {
        murk::test::AllocationScope scope;
        // The event comes at frame 5 of each sub-block, so the second one lands at 512 + 5 = 517
        // in the whole block.
        p.patch.process (channels, 1000, {});   // sub-blocks of 512 and 488 frames
        // Queuing output events from process must not allocate.
        EXPECT_EQ (scope.allocations(), 0u);
    }

    EXPECT_TRUE (runMessageLoopUntil ([&] { return received.size() == 2; }));
    // The emitted MIDI event never reaches handleOutputEvent; only the two console events do.
    EXPECT_EQ (received, (std::vector<std::string> { "console -5 at 5", "console -5 at 517" }));   // MIDI is not among them
}

TEST (ClientEvents, DeliveriesEndWithTheRendererAndThePatch)
{
    auto p = std::make_unique<LoadedPatch>();
    // A shared handle to a parameter that the test keeps past unloading.
    auto outliving = p->patch.findParameter ("drive");

    {
        RecordingView view (p->patch);
        // Waits for the initial announcement of all eight parameters.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return view.lastValues.size() == 8; }));

        p->patch.unload();
        // The renderer has gone with unload, so this change must not reach the view.
        outliving->setValue (20.0f, false);   // a parameter kept after its renderer went
        runMessageLoopFor (std::chrono::milliseconds (50));
        EXPECT_FALSE (view.hasValue ("drive", 20.0f));
    }

    // A delivery still queued when the patch is destroyed reaches nothing.
    EXPECT_TRUE (p->patch.loadPatch (createTestLoadParams()));
    // The loop is not pumped here, so the initial announcements of the new load stay queued.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));   // the initial values are posted
    p.reset();
    // Running the queued deliveries after the patch is destroyed must not reach it; the test
    // passes if this does not crash.
    runMessageLoopFor (std::chrono::milliseconds (20));
}

TEST (ClientEvents, PageChangesDuringRebuildsOnAHostThreadReachOnlyParametersWithTheirCallbacks)
{
    LoadedPatch p;
    RecordingView view (p.patch);
    std::atomic<int> callbacks { 0 };

    // As a plug-in attaches its host parameters when the renderer changes, on the loading thread.
    p.patch.patchChanged = [&]
    {
        // Attaches a counting callback to each parameter that has none, on whichever thread calls
        // patchChanged, here the host thread during rebuilds.
        if (auto* r = p.patch.getCurrentRenderer())
            for (auto& parameter : r->parameterList)
                if (! parameter->valueChanged)
                    parameter->valueChanged = [&] (float) { ++callbacks; };
    };

    // Called once by hand for the renderer that was loaded before the callback was set.
    p.patch.patchChanged();

    std::atomic<bool> rebuilding { true };

    std::thread hostThread ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            // The sample rate alternates between 48000 and 44100, so each of the 40 rebuilds
            // changes the playback parameters.
            p.patch.setPlaybackParams ({ i % 2 == 0 ? 48000.0 : 44100.0, 512, 2, 2 });
            p.patch.rebuild();
        }

        rebuilding = false;
    });

    // What a page message does: a parameter from the snapshot, set without holding anything.
    float value = 0;
    int withoutCallback = 0;

    while (rebuilding)
    {
        // Each pass takes the current snapshot; a parameter found there must already have its
        // callback, which withoutCallback counts.
        if (auto drive = p.patch.getSnapshot()->findParameter ("drive"))
        {
            if (! drive->valueChanged)
                ++withoutCallback;

            drive->setValue (value, false);
            // Steps 0, 0.5, up to 24.0, then back to 0, so each setValue is a change: at 24.0 the
            // test fails and the value wraps.
            value = value < 24.0f ? value + 0.5f : 0.0f;
        }

        // Pumps the loop meanwhile, so announcements are delivered while rebuilds go on.
        choc::messageloop::runPending();
    }

    hostThread.join();
    EXPECT_EQ (withoutCallback, 0);
    // Shows that page changes did reach the attached callbacks.
    EXPECT_GT (callbacks, 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.lastValues.size() == 8; }));
    EXPECT_EQ (view.messagesOffTheMessageThread, 0);
}

namespace
{
    /// A client-event queue on its own, with one int32 output event endpoint: each batch it hands
    /// over is kept with its values and the time it came.
    struct PacedQueue
    {
        // The interval is handed to the queue; the tests below check it as the minimum gap between
        // batches.
        explicit PacedQueue (std::chrono::microseconds interval) : queue (interval)
        {
            cmaj::EndpointDetails output;
            output.endpointID = "out";
            output.endpointType = cmaj::EndpointType::event;
            output.dataTypes = { choc::value::Type::createInt32() };
            output.zeroValues = { choc::value::createZero (choc::value::Type::createInt32()) };
            // The handle is arbitrary; post uses the same one.
            output.handle = handle;

            // Empty first argument and one output; each batch is stamped and copied under
            // batchesLock so delivered() can read the list alongside the callback.
            queue.start ({}, { output }, [this] (cmaj::ClientEventQueue::Batch&& batch)
            {
                std::lock_guard lock (batchesLock);
                auto& b = batches.emplace_back();
                b.time = std::chrono::steady_clock::now();

                for (auto& e : batch.outputEvents)
                    b.values.push_back (e.value.getInt32());
            });
        }

        void post (int32_t value)   { EXPECT_TRUE (queue.postOutputEvent (handle, 0, 0, &value, sizeof (value))); }

        struct Delivery
        {
            std::chrono::steady_clock::time_point time;
            std::vector<int32_t> values;
        };

        std::vector<Delivery> delivered()
        {
            std::lock_guard lock (batchesLock);
            // Returns a copy, so callers inspect it without holding the lock.
            return batches;
        }

        static constexpr cmaj::EndpointHandle handle = 7;
        std::mutex batchesLock;
        std::vector<Delivery> batches;
        cmaj::ClientEventQueue queue;
    };
}

TEST (ClientEvents, ALoneChangeIsHandedOverAtOnce)
{
    // An hour between deliveries: the first change would never come if it had to wait for one.
    PacedQueue q (std::chrono::hours (1));
    q.post (1);
    // With an hour's interval, this delivery within five seconds shows that a lone change is not
    // held back.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return q.delivered().size() == 1; }));
    EXPECT_EQ (q.delivered().front().values, std::vector<int32_t> { 1 });
}

TEST (ClientEvents, AContinuousStreamIsHandedOverAtTheIntervalAndEndsWithItsLastChange)
{
    constexpr auto interval = std::chrono::milliseconds (20);
    PacedQueue q (interval);
    int32_t next = 0;

    // Posts one value about every millisecond until eight batches have arrived or five seconds
    // pass, so the stream outpaces the 20 ms interval.
    for (auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);
         q.delivered().size() < 8 && std::chrono::steady_clock::now() < giveUp;)
    {
        q.post (next++);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    auto last = next - 1;
    // Waits for the final change, so the last values are not stuck behind the interval.
    EXPECT_TRUE (runMessageLoopUntil ([&] { auto d = q.delivered(); return ! d.empty() && d.back().values.back() == last; }));

    auto deliveries = q.delivered();
    std::vector<int32_t> values;

    for (size_t i = 0; i < deliveries.size(); ++i)
    {
        if (i > 0)
        {
            // Consecutive deliveries are at least 20 ms apart.
            EXPECT_GE (deliveries[i].time - deliveries[i - 1].time, interval) << "delivery " << i;
        }

        values.insert (values.end(), deliveries[i].values.begin(), deliveries[i].values.end());
    }

    // Every change arrives, in order, however many share a delivery.
    ASSERT_EQ (values.size(), size_t (next));

    // values[i] == i for every i shows no change was lost, repeated or reordered.
    for (int32_t i = 0; i < next; ++i)
        EXPECT_EQ (values[size_t (i)], i);
}

// What a host does from several threads at once: it rebuilds the patch from one (activation at a
// new rate) while the message thread reads the patch for an editor, a page or the host's own
// questions, and while the page turns a knob whose edit the host answers by saving the state.

#include "ProcessorFixture.h"
#include "editor/Editor.h"
#include "cmaj/PatchPageConnection.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

using namespace murk::test;

namespace
{
    /// Ends the program when the test has not finished within the limit, which only a deadlock
    /// comes near: without it a deadlocked test would hang the run.
    class DeadlockWatchdog
    {
    public:
        explicit DeadlockWatchdog (std::chrono::seconds limit)
            : watcher ([this, limit]
              {
                  std::unique_lock lock (mutex);

                  if (! finished.wait_for (lock, limit, [this] { return done; }))
                  {
                      std::cerr << "Deadlocked: the test did not finish" << std::endl;
                      std::abort();
                  }
              })
        {}

        ~DeadlockWatchdog()
        {
            {
                std::lock_guard lock (mutex);
                done = true;
            }

            finished.notify_one();
            watcher.join();
        }

    private:
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread watcher;
    };

    /// A host thread that activates the processor at alternating rates, each activation rebuilding
    /// the patch there.
    class RebuildingHostThread
    {
    public:
        RebuildingHostThread (juce::AudioProcessor& processor, int numRebuilds)
            : thread ([&processor, numRebuilds, this]
              {
                  for (int i = 0; i < numRebuilds; ++i)
                      processor.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 128);

                  running = false;
              })
        {}

        ~RebuildingHostThread()   { thread.join(); }

        std::atomic<bool> running { true };

    private:
        std::thread thread;
    };

    /// A host that saves the processor's state from inside each edit it is told of (as a VST3
    /// host may from performEdit).
    struct SavingHost : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int, float) override
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            ++saves;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::atomic<int> saves { 0 };
    };

    std::string sendValueMessage (const char* id, int value)
    {
        return std::string (R"({"type": "send_value", "id": ")") + id + R"(", "value": )" + std::to_string (value) + "}";
    }
}

TEST (ConcurrentHost, APageEditThatTheHostAnswersWithASaveFinishesWhileAHostThreadRebuilds)
{
    auto plugin = createPlugin();
    SavingHost host;
    plugin->addListener (&host);
    cmaj::PatchPageConnection page (plugin->getPatch(), [] (const std::string&) {});

    {
        DeadlockWatchdog watchdog (std::chrono::seconds (120));
        RebuildingHostThread rebuilds (*plugin, 60);

        for (int value = 0; rebuilds.running; value = (value + 1) % 25)
        {
            page.handleMessageFromPage (sendValueMessage ("drive", value));
            runMessageLoop (std::chrono::milliseconds (0));
        }
    }

    runMessageLoop();
    EXPECT_GT (host.saves, 0);

    // The page still reaches the current renderer afterwards.
    page.handleMessageFromPage (sendValueMessage ("drive", 20));
    EXPECT_EQ (plugin->getPatch().getCurrentRenderer()->parameterList[0]->getValue(), 20.0f);
    plugin->removeListener (&host);
}

TEST (ConcurrentHost, WhatTheMessageThreadReadsOfThePatchStaysWholeWhileAHostThreadRebuilds)
{
    // The editor's view options and background, the page's status and files, and the host's
    // names and description all read the manifest and parameters of a renderer that the other
    // thread may be releasing.
    auto plugin = createPlugin();
    cmaj::PatchPageConnection page (plugin->getPatch(), [] (const std::string&) {});
    int reads = 0, incomplete = 0;

    {
        DeadlockWatchdog watchdog (std::chrono::seconds (120));
        RebuildingHostThread rebuilds (*plugin, 200);

        while (rebuilds.running)
        {
            // Mostly the editor's reads, then the page's and the host's questions (which a host
            // may also ask from a thread of its own).
            for (int i = 0; i < 100; ++i, ++reads)
                if (Plugin::Editor::viewOptions (*plugin)["width"]->get<int32_t>() != 715)
                    ++incomplete;

            auto root = page.fetchFile ("/");
            auto view = page.fetchFile ("view.js");
            page.handleMessageFromPage (R"({"type": "req_status"})");

            if (! root || ! view)
                ++incomplete;

            juce::PluginDescription description;
            plugin->fillInPluginDescription (description);

            if (description.name != "Murk" || plugin->getName() != "Murk" || plugin->getAlternateDisplayNames().size() != 2)
                ++incomplete;

            runMessageLoop (std::chrono::milliseconds (0));
        }
    }

    runMessageLoop();
    EXPECT_GT (reads, 0);
    EXPECT_EQ (incomplete, 0);
}

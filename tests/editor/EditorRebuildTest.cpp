// The processor's own editor opened and closed again and again while a host thread rebuilds the
// patch (activations at alternating rates), as when a host's audio device changes while the user
// opens and closes the plug-in's window. The same test runs with the real browser and with none.

#include "EditorWindow.h"
#include "ProcessorFixture.h"
#include "Processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace murk::test;

TEST (EditorWhileRebuilding, OpensAndClosesWhileAHostThreadRebuilds)
{
    auto plugin = createPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::atomic<int> rebuilds { 0 };

    std::thread host ([&]
    {
        for (int i = 0; i < 100; ++i, ++rebuilds)
            plugin->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 128);
    });

    // Some editors close at once, some after the posted patch changes have refreshed them.
    int cycles = 0;

    for (; rebuilds < 100 || cycles < 8; ++cycles)
    {
        auto window = openEditor (*plugin);
        runMessageLoop (std::chrono::milliseconds (10 * (cycles % 4)));

        EXPECT_EQ (window->getEditor().getWidth(), 715);
        EXPECT_EQ (window->getEditor().getHeight(), 400);
    }

    host.join();
    runMessageLoop();
    EXPECT_TRUE (plugin->getPatch().isPlayable());
    EXPECT_FALSE (plugin->isSuspended());
    EXPECT_TRUE (runMessageLoopUntil ([] { return webViewHelpers().empty(); }, std::chrono::seconds (15)))
        << webViewHelpers().size() << " helper processes left after " << cycles << " editors";
}

// The editor's life in a host that opens and closes it as users do: quickly, repeatedly, for two
// instances at once, and with a browser that dies under it.

#include "EditorWindow.h"
#include "JuceTestEnvironment.h"
#include "Panel.h"
#include "Processes.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace murk::test;

namespace
{
    bool waitForNoHelper()
    {
        return runMessageLoopUntil ([] { return webViewHelpers().empty(); }, std::chrono::seconds (15));
    }

    /// Closes the window's editor as a host does and returns how long the message thread was held.
    std::chrono::microseconds closeEditor (std::unique_ptr<EditorWindow>& window)
    {
        auto start = std::chrono::steady_clock::now();
        window.reset();
        return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start);
    }
}

TEST (EditorLifecycle, OpenAndCloseCyclesAndTwoInstancesLeaveNoHelperBehind)
{
    auto first = loadBuiltVst3 (44100.0, 512);
    std::chrono::microseconds longestClose {};

    // Some closes come before the page has loaded, some while it loads, some after.
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto window = openEditor (*first);
        runMessageLoop (std::chrono::milliseconds (40 * (cycle % 5)));
        longestClose = std::max (longestClose, closeEditor (window));
    }

    auto second = loadBuiltVst3 (48000.0, 256);
    auto windowOfFirst = openEditor (*first, { 100, 60 });
    auto windowOfSecond = openEditor (*second, { 100, 540 });

    auto [imageOfFirst, firstShown] = waitForEditorImage (*windowOfFirst, panel::isShown);
    auto [imageOfSecond, secondShown] = waitForEditorImage (*windowOfSecond, panel::isShown);
    EXPECT_TRUE (firstShown);
    EXPECT_TRUE (secondShown);
    EXPECT_EQ (webViewHelpers().size(), 2u);

    longestClose = std::max (longestClose, closeEditor (windowOfFirst));
    longestClose = std::max (longestClose, closeEditor (windowOfSecond));

    EXPECT_TRUE (waitForNoHelper()) << webViewHelpers().size() << " helper processes left";

    // A close takes a few X round trips (milliseconds, more on a loaded machine); one that waited
    // for the browser to quit would take its grace period of seconds.
    std::cout << "longest close: " << longestClose.count() << " us" << std::endl;
    EXPECT_LT (longestClose.count(), 1'000'000);
}

TEST (EditorLifecycle, AKilledBrowserLeavesTheFallbackAndTheNextEditorWorks)
{
    auto plugin = loadBuiltVst3 (44100.0, 512);
    auto window = openEditor (*plugin);
    ASSERT_TRUE (waitForEditorImage (*window, panel::isShown).second);

    auto helpers = webViewHelpers();
    ASSERT_EQ (helpers.size(), 1u);
    ::kill (*helpers.begin(), SIGKILL);

    // The editor's own background, with a short text on it, takes the page's place.
    const juce::Colour background { juce::LookAndFeel_V4().findColour (juce::ResizableWindow::backgroundColourId) };
    auto [fallback, met] = waitForEditorImage (*window, [&] (const juce::Image& image)
    {
        return countPixels (image, image.getBounds(), background, 2) > image.getWidth() * image.getHeight() * 9 / 10;
    });

    saveArtifact (fallback, "vst3-host-fallback.png");
    EXPECT_TRUE (met) << "the editor does not show its fallback";
    EXPECT_LT (countPixels (fallback, fallback.getBounds(), background, 2), fallback.getWidth() * fallback.getHeight()) << "no text";

    window.reset();
    window = openEditor (*plugin);
    EXPECT_TRUE (waitForEditorImage (*window, panel::isShown).second) << "the next editor shows no panel";
    window.reset();
    EXPECT_TRUE (waitForNoHelper());
}

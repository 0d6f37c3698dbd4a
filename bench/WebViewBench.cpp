// How long the editor page takes to appear, and what the browser costs in memory: a web view with
// its JUCE holder in a window on a virtual display shows Murk's page (the bootstrap page, view.js
// and the runtime's web files, served from memory), from the web view's creation until the knob
// panel has been painted (two animation frames after it is in the page). Ten opens; prints the
// median, the time until the browser's window arrives and until its first request, the longest
// close (which must never wait for the browser), and the proportional memory (PSS) of the helper
// and of WebKit's processes while the page is open.
// Target: a median of 1.5 s at most.
//
// Also how long opening the editor holds the host's message thread: the processor's createEditor
// with the real browser helper, in a host's window. Each open waits until the browser's window is
// embedded and closes the editor again; prints the median and the longest createEditor, the
// median time until the browser's window is in the editor, and the longest turn of the message
// loop meanwhile (what any callback, painting included, held the thread for).
// Target: a median of 20 ms at most.
//
//   build/bench/murk_webview_bench

#include "Processes.h"
#include "VirtualDisplay.h"

#include "choc/JUCEWebViewHolder.h"
#include "choc/WebView.h"
#include "patch/PatchBundle.h"
#include "plugin/JUCEMessageLoop.h"
#include "web/WebFiles.h"

#include <benchmark/benchmark.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using choc::ui::WebView;
using Clock = std::chrono::steady_clock;

namespace
{
    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        auto n = values.size();
        return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
    }

    /// The longest turn of the message loop that runLoopUntil has run, in milliseconds: a turn
    /// lasts 1 ms unless a callback in it holds the thread for longer.
    double longestLoopTurn = 0;

    bool runLoopUntil (const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds (30))
    {
        auto deadline = Clock::now() + timeout;

        while (! condition())
        {
            if (Clock::now() > deadline)
                return false;

            auto turnStart = Clock::now();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            longestLoopTurn = std::max (longestLoopTurn, millisecondsSince (turnStart));
        }

        return true;
    }

    /// True once the editor's holder shows the browser's window (a child of its own).
    bool hasBrowserWindow (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (child->getNumChildComponents() > 0)
                return true;

        return false;
    }

    /// Kilobytes of proportional set size of the process.
    long pssOf (pid_t process)
    {
        std::ifstream rollup ("/proc/" + std::to_string (process) + "/smaps_rollup");

        for (std::string line; std::getline (rollup, line);)
            if (line.starts_with ("Pss:"))
                return std::stol (line.substr (4));

        return 0;
    }

    std::optional<WebView::Resource> servePage (const std::string& path)
    {
        auto name = path.substr (path.find_first_not_of ("/\\") == std::string::npos ? path.size() : path.find_first_not_of ("/\\"));
        auto mimeType = name.ends_with (".js") ? "text/javascript" : name.ends_with (".svg") ? "image/svg+xml" : "text/html";

        if (name.empty())
            return WebView::Resource { cmaj::web::createBootstrapPage (R"({"src": "view.js", "width": 715, "height": 400, "resizable": false})"), "text/html" };

        if (auto file = cmaj::plugin::bundleFileReader (name))
            return WebView::Resource { std::string ((std::istreambuf_iterator<char> (*file)), {}), mimeType };

        if (auto file = cmaj::web::findRuntimeWebFile (name))
            return WebView::Resource { std::string (*file), mimeType };

        return {};
    }

    /// Answers the page's status request as the patch would, and reports when the panel is painted.
    constexpr const char* statusAndPaintWatch = R"js(
        new MutationObserver ((changes, observer) =>
        {
            if (document.querySelector ("murk-view"))
            {
                observer.disconnect();
                requestAnimationFrame (() => requestAnimationFrame (() => window.cmaj_sendMessageToServer ("painted")));
            }
        }).observe (document.body, { childList: true, subtree: true });

        window.cmaj_deliverMessageFromServer ({ type: "status", message: { text: "Loaded: Murk", error: false,
                                                                            manifest: {}, host: "Murk (benchmark)" } });
    )js";
}

static void BM_OpenPageUntilPainted (benchmark::State& state)
{
    juce::Component window;
    window.setOpaque (true);
    window.setBounds (0, 0, 715, 400);
    window.addToDesktop (0);
    window.setVisible (true);

    std::vector<double> opens, windowTimes, firstRequestTimes, closeTimes;
    long helperPss = 0, webKitPss = 0;

    for (auto _ : state)
    {
        bool painted = false;
        double firstRequest = -1;
        auto start = Clock::now();

        WebView* viewPointer = nullptr;
        WebView::Options options;
        options.fetchResource = [&] (const std::string& path)
        {
            if (firstRequest < 0)
                firstRequest = millisecondsSince (start);

            return servePage (path);
        };

        auto view = std::make_unique<WebView> (std::move (options));
        viewPointer = view.get();
        double windowTime = -1;

        view->bind ("cmaj_sendMessageToServer", [&] (const std::string& text)
        {
            if (text.find ("\"req_status\"") != std::string::npos)
                viewPointer->evaluateJavascript (statusAndPaintWatch);
            else if (text == "painted")
                painted = true;
        });

        auto holder = choc::ui::createJUCEWebViewHolder (*view);
        holder->setBounds (0, 0, 715, 400);
        window.addAndMakeVisible (*holder);

        if (! runLoopUntil ([&]
                            {
                                if (windowTime < 0 && viewPointer->getViewHandle() != 0)
                                    windowTime = millisecondsSince (start);

                                return painted;
                            }))
        {
            state.SkipWithError ("the page was not painted");
            break;
        }

        auto time = millisecondsSince (start);
        state.SetIterationTime (time / 1000.0);
        opens.push_back (time);
        windowTimes.push_back (windowTime);
        firstRequestTimes.push_back (firstRequest);

        auto helpers = murk::test::webViewHelpers();

        if (helpers.size() == 1)
        {
            helperPss = pssOf (*helpers.begin());
            webKitPss = 0;

            for (auto child : murk::test::childrenOf (*helpers.begin()))
                webKitPss += pssOf (child);
        }

        auto closeStart = Clock::now();
        holder.reset();
        view.reset();
        closeTimes.push_back (millisecondsSince (closeStart));
        runLoopUntil ([] { return murk::test::webViewHelpers().empty(); });
    }

    state.counters["median_ms"] = median (opens);
    std::printf ("open to painted median: %.0f ms (target: at most 1500 ms)\n", median (opens));
    state.counters["window_ms"] = median (windowTimes);
    state.counters["first_request_ms"] = median (firstRequestTimes);
    state.counters["close_max_ms"] = closeTimes.empty() ? 0 : *std::max_element (closeTimes.begin(), closeTimes.end());
    state.counters["helper_PSS_MB"] = double (helperPss) / 1024.0;
    state.counters["webkit_PSS_MB"] = double (webKitPss) / 1024.0;
    state.counters["total_PSS_MB"] = double (helperPss + webKitPss) / 1024.0;
}

BENCHMARK (BM_OpenPageUntilPainted)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_CreateEditor (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (0, 0, 715, 400);
    window.addToDesktop (0);
    window.setVisible (true);

    std::vector<double> creates, embeds;
    longestLoopTurn = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto created = millisecondsSince (start);
        state.SetIterationTime (created / 1000.0);
        creates.push_back (created);

        window.addAndMakeVisible (*editor);

        if (! runLoopUntil ([&] { return hasBrowserWindow (*editor); }))
        {
            state.SkipWithError ("the browser's window never arrived");
            break;
        }

        embeds.push_back (millisecondsSince (start));

        window.removeChildComponent (editor.get());
        editor.reset();
        runLoopUntil ([] { return murk::test::webViewHelpers().empty(); });
    }

    if (creates.empty())
        return;

    auto longest = *std::max_element (creates.begin(), creates.end());
    state.counters["median_ms"] = median (creates);
    state.counters["max_ms"] = longest;
    state.counters["window_ms"] = median (embeds);
    state.counters["longest_loop_turn_ms"] = longestLoopTurn;
    std::printf ("createEditor median: %.2f ms, longest %.2f ms (target: a median of at most 20 ms)\n", median (creates), longest);
}

BENCHMARK (BM_CreateEditor)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (! murk::test::startVirtualDisplay())
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;

    // As a host would have: an X error handler that does not end the program (a JUCE window on a
    // display with no window manager gives one error that JUCE itself would otherwise ignore).
    juce::XWindowSystem::getInstance();
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

    cmaj::plugin::bindMessageLoopToJUCE();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

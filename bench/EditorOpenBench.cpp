// How long opening the editor holds the host's message thread: the processor's createEditor with
// the real browser helper, in a host's window on a virtual display. Each open waits until the
// browser's window is embedded and closes the editor again; prints the median and the longest
// createEditor, and the median time until the browser's window is in the editor.
// Target: a median of 20 ms at most.
//
//   build/bench/murk_webview_bench --benchmark_filter=CreateEditor

#include "Processes.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    bool runLoopUntil (const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds (30))
    {
        auto deadline = Clock::now() + timeout;

        while (! condition())
        {
            if (Clock::now() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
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
}

static void BM_CreateEditor (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (0, 0, 715, 400);
    window.addToDesktop (0);
    window.setVisible (true);

    std::vector<double> creates, embeds;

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

    std::sort (creates.begin(), creates.end());
    std::sort (embeds.begin(), embeds.end());
    auto median = creates[creates.size() / 2];

    state.counters["median_ms"] = median;
    state.counters["max_ms"] = creates.back();
    state.counters["window_ms"] = embeds.empty() ? 0 : embeds[embeds.size() / 2];
    std::printf ("createEditor median: %.2f ms, longest %.2f ms (target: a median of at most 20 ms)\n", median, creates.back());
}

BENCHMARK (BM_CreateEditor)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

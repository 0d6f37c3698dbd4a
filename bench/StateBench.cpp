// Through the built Murk.vst3, loaded with JUCE's VST3 hosting: what a host waits for when it
// restores a state (the restore call, after which every parameter reads the restored value; a state
// of parameter values alone needs nothing more), and when it deactivates and activates the plug-in
// at the same rate (the engine is reset in place so that it starts afresh, without a rebuild).

#include "Vst3Host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /// Lets the plug-in's message thread finish what a call posted, outside the timed part.
    void settle()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
    }
}

static void BM_Vst3RestoreCall (benchmark::State& state)
{
    auto plugin = murk::test::loadBuiltVst3 (48000.0, 512);
    juce::MemoryBlock states[2];

    for (int i = 0; i < 2; ++i)
    {
        for (auto* parameter : plugin->getParameters())
            parameter->setValueNotifyingHost (i == 0 ? 0.2f : 0.7f);

        plugin->getStateInformation (states[i]);
    }

    int next = 0;

    for (auto _ : state)
    {
        settle();
        auto& blob = states[next];
        next = 1 - next;

        auto start = Clock::now();
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        state.SetIterationTime (secondsSince (start));
    }
}

BENCHMARK (BM_Vst3RestoreCall)->Iterations (20)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void BM_Vst3ReactivationAtTheSameRate (benchmark::State& state)
{
    auto plugin = murk::test::loadBuiltVst3 (48000.0, 512);

    for (auto _ : state)
    {
        settle();
        auto start = Clock::now();
        plugin->releaseResources();
        plugin->prepareToPlay (48000.0, 512);
        state.SetIterationTime (secondsSince (start));
    }
}

BENCHMARK (BM_Vst3ReactivationAtTheSameRate)->Iterations (20)->UseManualTime()->Unit (benchmark::kMicrosecond);

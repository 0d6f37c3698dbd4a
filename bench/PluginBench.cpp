// The whole path through the built Murk.vst3, loaded with JUCE's VST3 hosting as a host loads it,
// against the tape engine driven directly through its slots, over the same frames of the same
// signal in 512-frame host blocks. Each iteration runs both back to back; the ratio of their best
// times is printed as "vst3/engine ratio: <ratio>" (target: 1.10 at most). The plug-in side
// includes everything a host block costs on top of the engine: JUCE's hosting and the plug-in's
// VST3 wrapper, the processor, the patch and the copies between channels and interleaved frames.

#include "DirectPerformer.h"
#include "TestSignal.h"
#include "Vst3Host.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <limits>

namespace
{
    constexpr int blockSize = 512;
    constexpr size_t numFrames = blockSize * 64;
    using murk::bench::sampleRate;

    double lastRatio = 0;

    [[gnu::noinline]] void processThroughPlugin (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        for (int start = 0; start < (int) numFrames; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
            plugin.processBlock (block, midi);
        }
    }
}

static void BM_Vst3OverEngine (benchmark::State& state)
{
    auto interleaved = murk::bench::createTestSignal (numFrames);
    std::vector<float> outInterleaved (numFrames * 2);
    juce::AudioBuffer<float> input (2, (int) numFrames), audio (2, (int) numFrames);

    for (size_t i = 0; i < numFrames; ++i)
    {
        input.setSample (0, (int) i, interleaved[i * 2]);
        input.setSample (1, (int) i, interleaved[i * 2 + 1]);
    }

    auto plugin = murk::test::loadBuiltVst3 (sampleRate, blockSize);
    juce::MidiBuffer midi;

    auto direct = murk::bench::createDirectPerformer (sampleRate);

    auto bestPlugin = std::numeric_limits<double>::max(), bestDirect = bestPlugin;

    for (auto _ : state)
    {
        audio.makeCopyOf (input, true);
        bestPlugin = std::min (bestPlugin, murk::bench::secondsFor ([&] { processThroughPlugin (*plugin, audio, midi); }));

        juce::ScopedNoDenormals noDenormals;   // as the plug-in processes
        bestDirect = std::min (bestDirect, murk::bench::secondsFor ([&] { murk::bench::processDirectly (*direct, interleaved.data(), outInterleaved.data(), numFrames, blockSize); }));

        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::DoNotOptimize (outInterleaved.data());
        benchmark::ClobberMemory();
    }

    lastRatio = bestPlugin / bestDirect;
    state.counters["vst3/engine"] = lastRatio;
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (numFrames));
}

BENCHMARK (BM_Vst3OverEngine)->MinTime (0.5);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    std::printf ("vst3/engine ratio: %.3f\n", lastRatio);
    benchmark::Shutdown();
    return 0;
}

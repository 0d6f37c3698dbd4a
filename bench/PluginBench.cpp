// The whole path through the built Murk.vst3, loaded with JUCE's VST3 hosting as a host loads it,
// against the tape engine driven directly through its slots, over the same frames of the same
// signal in 512-frame host blocks. Each iteration runs both back to back; the ratio of their best
// times is printed as "vst3/engine ratio: <ratio>" (target: 1.10 at most). The plug-in side
// includes everything a host block costs on top of the engine: JUCE's hosting and the plug-in's
// VST3 wrapper, the processor, the patch and the copies between channels and interleaved frames.

#include "TestSignal.h"
#include "Vst3Host.h"
#include "engine/Endpoints.h"
#include "engine/MurkEngine.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <limits>

namespace
{
    constexpr int blockSize = 512;
    constexpr size_t numFrames = blockSize * 64;
    constexpr double sampleRate = 44100.0;

    double lastRatio = 0;

    template <typename Fn>
    double secondsFor (Fn&& fn)
    {
        auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    [[gnu::noinline]] void processThroughPlugin (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        for (int start = 0; start < (int) numFrames; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
            plugin.processBlock (block, midi);
        }
    }

    [[gnu::noinline]] void processDirectly (cmaj::PerformerInterface& performer, const float* input, float* output)
    {
        for (size_t frame = 0; frame < numFrames; frame += blockSize)
        {
            performer.setBlockSize (blockSize);
            performer.setInputFrames (performer::endpoints::audioIn, input + frame * 2, blockSize);
            performer.advance();
            performer.copyOutputFrames (performer::endpoints::audioOut, output + frame * 2, blockSize);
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

    auto engine = performer::createEngine();
    engine.engine->setBuildSettings (R"({"frequency": 44100, "maxBlockSize": 512})");
    auto direct = choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer());

    // The parameters' default values, as the patch sends them before its first block
    const float defaults[] = { 6.0f, 0.0f, 2.0f, 0.3f, 15.0f, 0.15f, 0.2f, 8000.0f };
    for (cmaj::EndpointHandle handle = performer::endpoints::drive; handle <= performer::endpoints::tone; ++handle)
        direct->addInputEvent (handle, 0, &defaults[handle - performer::endpoints::drive]);

    auto bestPlugin = std::numeric_limits<double>::max(), bestDirect = bestPlugin;

    for (auto _ : state)
    {
        audio.makeCopyOf (input, true);
        bestPlugin = std::min (bestPlugin, secondsFor ([&] { processThroughPlugin (*plugin, audio, midi); }));

        juce::ScopedNoDenormals noDenormals;   // as the plug-in processes
        bestDirect = std::min (bestDirect, secondsFor ([&] { processDirectly (*direct, interleaved.data(), outInterleaved.data()); }));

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

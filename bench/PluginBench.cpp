// The whole path through the built Murk.vst3, loaded with JUCE's VST3 hosting as a host loads it,
// against the tape engine driven directly through its slots in 512-frame blocks, over the same
// frames of the same signal; and the same path at host blocks of 1, 16, 64, 512 and 4096 frames,
// each against the 512-frame cost per frame. The plug-in side includes everything a host block
// costs on top of the engine: JUCE's hosting and the plug-in's VST3 wrapper, the processor, the
// patch and the copies between channels and interleaved frames.
//
// Then, with one instance loaded and nothing processing, the process's CPU time over 10 seconds
// (--idle_seconds=N to change, 0 to skip), as a share of one core.
//
// Instructions per frame: run
//   valgrind --tool=callgrind --toggle-collect='*processThroughPlugin*' build/bench/murk_plugin_bench
//            --benchmark_filter='Vst3/512' --benchmark_repetitions=1 --benchmark_min_time=0.001 --idle_seconds=0
// and divide the count of processThroughPlugin by the frames of its calls (32768 each).

#include "DirectPerformer.h"
#include "Fastest.h"
#include "TestSignal.h"
#include "Vst3Host.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace
{
    constexpr size_t numFrames = 512 * 64;
    constexpr uint32_t engineBlockSize = 512;
    using murk::bench::sampleRate;

    [[gnu::noinline]] void processThroughPlugin (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio,
                                                 juce::MidiBuffer& midi, int blockSize)
    {
        for (int start = 0; start < (int) numFrames; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
            plugin.processBlock (block, midi);
        }
    }

    double processCPUSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
    }

    /// Loads an instance, lets it settle, and prints the process's CPU time while it idles.
    void measureIdleCPU (double seconds)
    {
        auto plugin = murk::test::loadBuiltVst3 (sampleRate, 512);
        std::this_thread::sleep_for (std::chrono::seconds (1));

        auto cpuStart = processCPUSeconds();
        auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        auto cpu = processCPUSeconds() - cpuStart;
        auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();

        std::printf ("idle CPU: %.4f %% of a core over %.0f s (target: under 0.1 %%)\n", 100.0 * cpu / wall, wall);
    }
}

static void BM_Vst3 (benchmark::State& state)
{
    auto blockSize = static_cast<int> (state.range (0));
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
    auto name = "vst3 " + std::to_string (blockSize);

    for (auto _ : state)
    {
        audio.makeCopyOf (input, true);
        murk::bench::timeFastest (name, numFrames, [&] { processThroughPlugin (*plugin, audio, midi, blockSize); });

        juce::ScopedNoDenormals noDenormals;   // as the plug-in processes
        murk::bench::timeFastest ("engine", numFrames, [&] { murk::bench::processDirectly (*direct, interleaved.data(), outInterleaved.data(), numFrames, engineBlockSize); });

        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::DoNotOptimize (outInterleaved.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (numFrames));
}

BENCHMARK (BM_Vst3)->Arg (512)->Arg (64)->Arg (16)->Arg (1)->Arg (4096);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    double idleSeconds = 10;
    std::vector<char*> args { argv[0] };
    std::string defaults[] = { "--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true",
                               "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2" };

    for (auto& flag : defaults)
        args.push_back (flag.data());

    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--idle_seconds=", 15) == 0)
            idleSeconds = std::atof (argv[i] + 15);
        else
            args.push_back (argv[i]);
    }

    auto numArgs = static_cast<int> (args.size());

    benchmark::Initialize (&numArgs, args.data());

    if (benchmark::ReportUnrecognizedArguments (numArgs, args.data()))
        return 1;

    benchmark::RunSpecifiedBenchmarks();

    murk::bench::printRatios ({
        { "vst3/engine at 512",        "vst3 512",  "engine",    1.05 },
        { "vst3 at 64 / vst3 at 512",  "vst3 64",   "vst3 512",  1.05 },
        { "vst3 at 1 / vst3 at 512",   "vst3 1",    "vst3 512",  0 },
        { "vst3 at 16 / vst3 at 512",  "vst3 16",   "vst3 512",  0 },
        { "vst3 at 4096 / vst3 at 512", "vst3 4096", "vst3 512", 0 },
    });

    if (idleSeconds > 0)
        measureIdleCPU (idleSeconds);

    benchmark::Shutdown();
    return 0;
}

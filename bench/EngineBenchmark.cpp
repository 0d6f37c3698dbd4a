// The tape engine driven through its performer slots, against the floor: only the library calls
// and the division that every frame needs whatever the implementation (two tanhf, two sinf, one
// expf, one double division), over the same frames of the same signal. Each iteration times both
// back to back; "engine/floor" is the ratio of their fastest runs.
//
// Instructions per frame, which don't depend on how busy the machine is: run
//   valgrind --tool=callgrind --toggle-collect='*processSignal*' --toggle-collect='*processFloor*'
//            build/bench/murk_bench --benchmark_filter=EngineAndFloor --benchmark_repetitions=1
//            --benchmark_min_time=0.001
// (one command) and divide the counts of processSignal and processFloor by the frames of their
// calls (32768 each).

#include "DirectPerformer.h"
#include "Fastest.h"
#include "TestSignal.h"

#include <benchmark/benchmark.h>

#include <math.h>

namespace
{
    constexpr size_t numFrames = 512 * 64;
    constexpr uint32_t blockSize = 512;
    using murk::bench::sampleRate;

    /// Hides a value from the optimiser, so work that depends on it is done every time.
    template <typename Number>
    inline Number opaque (Number value)
    {
        asm volatile ("" : "+x" (value));
        return value;
    }

    // Kept out of line so that instruction counts can be read per call.
    [[gnu::noinline]] void processSignal (cmaj::PerformerInterface& performer, const float* input, float* output)
    {
        murk::bench::processDirectly (performer, input, output, numFrames, blockSize);
    }

    [[gnu::noinline]] float processFloor (const float* input, const float* wowArguments, const float* flutterArguments)
    {
        const float driveGain = 1.9952624f, toneArgument = static_cast<float> (1.0 / sampleRate) * (8000.0f * -6.2831855f);
        float sum = 0.0f;

        for (size_t frame = 0; frame < numFrames; ++frame)
        {
            auto inverseRate = static_cast<float> (1.0 / opaque (sampleRate));
            sum += tanhf (input[frame * 2] * driveGain) + tanhf (input[frame * 2 + 1] * driveGain)
                 + sinf (wowArguments[frame]) + sinf (flutterArguments[frame])
                 + expf (opaque (toneArgument)) + inverseRate;
        }

        return sum;
    }
}

static void BM_EngineAndFloor (benchmark::State& state)
{
    auto signal = murk::bench::createTestSignal (numFrames);
    auto performer = murk::bench::createDirectPerformer (sampleRate);
    std::vector<float> output (numFrames * 2);

    // The oscillator arguments the engine's sinf calls see at the default rates
    std::vector<float> wowArguments (numFrames), flutterArguments (numFrames);
    const auto inverseRate = static_cast<float> (1.0 / sampleRate);
    float wowPhase = 0.0f, flutterPhase = 0.0f;

    for (size_t frame = 0; frame < numFrames; ++frame)
    {
        wowPhase = inverseRate * 2.0f + wowPhase;
        if (wowPhase > 1.0f) wowPhase -= 1.0f;
        flutterPhase = inverseRate * 15.0f + flutterPhase;
        if (flutterPhase > 1.0f) flutterPhase -= 1.0f;
        wowArguments[frame] = (wowPhase + wowPhase) * 3.1415927f;
        flutterArguments[frame] = (flutterPhase + flutterPhase) * 3.1415927f;
    }

    for (auto _ : state)
    {
        murk::bench::timeFastest ("floor", numFrames, [&] { benchmark::DoNotOptimize (processFloor (signal.data(), wowArguments.data(), flutterArguments.data())); });
        murk::bench::timeFastest ("engine", numFrames, [&] { processSignal (*performer, signal.data(), output.data()); });
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (numFrames) * 2);
}

BENCHMARK (BM_EngineAndFloor);

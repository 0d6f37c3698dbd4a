// The patch's block processing against the tape engine driven directly through its slots, over
// the same frames of the same signal, for 512- and 64-frame host blocks. Each iteration runs both
// back to back; the counter "patch/engine" is the ratio of their best times (target at 512: 1.05
// at most). The patch side includes what a host block costs on top of the engine: the process lock,
// the event queue check and the copies between the host's channels and interleaved frames.

#include "TestSignal.h"
#include "cmaj/Patch.h"
#include "engine/MurkEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <sstream>

namespace
{
    constexpr size_t numFrames = 512 * 64;

    const char* const manifestJSON = R"({"CmajorVersion": 1, "ID": "com.example.murk", "version": "1.0.0", "name": "Murk"})";

    cmaj::Patch::LoadParams createLoadParams()
    {
        cmaj::Patch::LoadParams params;
        params.manifest.needsToBuildSource = false;
        params.manifest.initialiseWithVirtualFile ("Murk.cmajorpatch",
            [] (const std::string& name) -> std::shared_ptr<std::istream>
            {
                return name == "Murk.cmajorpatch" ? std::make_shared<std::istringstream> (manifestJSON) : nullptr;
            },
            [] (const std::string& name) { return name; },
            [] (const std::string&) { return std::filesystem::file_time_type(); },
            [] (const std::string& name) { return name == "Murk.cmajorpatch"; });
        return params;
    }

    /// Processes the two channels in place, as a host hands them over.
    [[gnu::noinline]] void processThroughPatch (cmaj::Patch& patch, std::vector<float>& left, std::vector<float>& right, uint32_t blockSize)
    {
        for (size_t frame = 0; frame < numFrames; frame += blockSize)
        {
            float* channels[] = { left.data() + frame, right.data() + frame };
            patch.process (channels, blockSize, {});
        }
    }

    [[gnu::noinline]] void processDirectly (cmaj::PerformerInterface& performer, const float* input, float* output, uint32_t blockSize)
    {
        for (size_t frame = 0; frame < numFrames; frame += blockSize)
        {
            performer.setBlockSize (blockSize);
            performer.setInputFrames (performer::endpoints::audioIn, input + frame * 2, blockSize);
            performer.advance();
            performer.copyOutputFrames (performer::endpoints::audioOut, output + frame * 2, blockSize);
        }
    }

    template <typename Fn>
    double secondsFor (Fn&& fn)
    {
        auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
}

static void BM_PatchOverEngine (benchmark::State& state)
{
    auto blockSize = static_cast<uint32_t> (state.range (0));
    auto interleaved = murk::bench::createTestSignal (numFrames);
    std::vector<float> left (numFrames), right (numFrames), outLeft (numFrames), outRight (numFrames), outInterleaved (numFrames * 2);

    for (size_t i = 0; i < numFrames; ++i)
    {
        left[i] = interleaved[i * 2];
        right[i] = interleaved[i * 2 + 1];
    }

    cmaj::Patch patch;
    patch.createEngine = performer::createEngine;
    patch.setPlaybackParams ({ 44100.0, blockSize, 2, 2 });

    if (! patch.loadPatch (createLoadParams()))
        return state.SkipWithError ("the patch did not load");

    auto engine = performer::createEngine();
    engine.engine->setBuildSettings (R"({"frequency": 44100, "maxBlockSize": 512})");
    auto direct = choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer());

    // The parameters' default values, as the patch sends them before its first block
    const float defaults[] = { 6.0f, 0.0f, 2.0f, 0.3f, 15.0f, 0.15f, 0.2f, 8000.0f };
    for (cmaj::EndpointHandle handle = performer::endpoints::drive; handle <= performer::endpoints::tone; ++handle)
        direct->addInputEvent (handle, 0, &defaults[handle - performer::endpoints::drive]);

    auto bestPatch = std::numeric_limits<double>::max(), bestDirect = bestPatch;

    for (auto _ : state)
    {
        std::copy (left.begin(), left.end(), outLeft.begin());
        std::copy (right.begin(), right.end(), outRight.begin());
        bestPatch = std::min (bestPatch, secondsFor ([&] { processThroughPatch (patch, outLeft, outRight, blockSize); }));
        bestDirect = std::min (bestDirect, secondsFor ([&] { processDirectly (*direct, interleaved.data(), outInterleaved.data(), blockSize); }));
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outInterleaved.data());
        benchmark::ClobberMemory();
    }

    state.counters["patch/engine"] = bestPatch / bestDirect;
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (numFrames));
}

BENCHMARK (BM_PatchOverEngine)->Arg (512)->Arg (64)->MinTime (0.3);

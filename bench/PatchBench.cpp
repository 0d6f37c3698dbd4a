// The patch's block processing against the tape engine driven directly through its slots, over
// the same frames of the same signal, for 512- and 64-frame host blocks. Each iteration runs both
// back to back; "patch/engine" is the ratio of their fastest runs. The patch side includes what a
// host block costs on top of the engine: the process lock, the event queue check and the copies
// between the host's channels and interleaved frames.

#include "DirectPerformer.h"
#include "Fastest.h"
#include "TestSignal.h"
#include "cmaj/Patch.h"
#include "engine/MurkEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
    patch.setPlaybackParams ({ murk::bench::sampleRate, blockSize, 2, 2 });

    if (! patch.loadPatch (createLoadParams()))
        return state.SkipWithError ("the patch did not load");

    auto direct = murk::bench::createDirectPerformer (murk::bench::sampleRate);
    auto patchName = "patch " + std::to_string (blockSize), engineName = "engine " + std::to_string (blockSize);

    for (auto _ : state)
    {
        std::copy (left.begin(), left.end(), outLeft.begin());
        std::copy (right.begin(), right.end(), outRight.begin());
        murk::bench::timeFastest (patchName, numFrames, [&] { processThroughPatch (patch, outLeft, outRight, blockSize); });
        murk::bench::timeFastest (engineName, numFrames, [&] { murk::bench::processDirectly (*direct, interleaved.data(), outInterleaved.data(), numFrames, blockSize); });
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outInterleaved.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (numFrames));
}

BENCHMARK (BM_PatchOverEngine)->Arg (512)->Arg (64)->MinTime (0.3);

// The built Murk.vst3 through its raw VST3 interfaces, as hosts call them: damaged project data,
// the audio thread's allocations, blocks longer than the host promised.

#include "RawVst3Host.h"
#include "AllocationCounter.h"
#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace murk::test;

namespace
{
    constexpr double sampleRate = 48000.0;

    struct StereoBlock
    {
        explicit StereoBlock (int numFrames) : left (size_t (numFrames)), right (size_t (numFrames)) {}

        void fill (int seed)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = 0.5f * std::sin (0.01f * float (i + size_t (seed)));
                right[i] = 0.4f * std::sin (0.013f * float (i + size_t (seed)));
            }
        }

        bool isFinite() const
        {
            for (size_t i = 0; i < left.size(); ++i)
                if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                    return false;

            return true;
        }

        std::vector<float> left, right;
    };

    /// A state with every parameter away from its default.
    std::vector<uint8_t> makeSavedState (RawVst3Plugin& plugin, std::vector<double>& values)
    {
        StereoBlock block (256);

        for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
        {
            values.push_back (0.05 + 0.11 * i);
            plugin.setParameter (i, values.back());
        }

        plugin.process (block.left.data(), block.right.data(), 256);
        return plugin.getState();
    }

    void writeSizeField (std::vector<uint8_t>& blob, uint64_t size)
    {
        constexpr size_t magicSize = 15; // "JUCEPrivateData"
        std::memcpy (blob.data() + blob.size() - magicSize - sizeof (size), &size, sizeof (size));
    }

    uint64_t readSizeField (const std::vector<uint8_t>& blob)
    {
        uint64_t size;
        std::memcpy (&size, blob.data() + blob.size() - 15 - sizeof (size), sizeof (size));
        return size;
    }
}

//==============================================================================
TEST (RawVst3Plugin, StatesWithACorruptPrivateTrailerStillRestoreTheSettings)
{
    RawVst3Plugin original (sampleRate, 256);
    std::vector<double> values;
    auto saved = makeSavedState (original, values);

    ASSERT_EQ (std::string (saved.end() - 15, saved.end()), "JUCEPrivateData");
    const auto realSize = readSizeField (saved);
    const auto blobSize = static_cast<uint64_t> (saved.size());

    struct Case { const char* name; uint64_t sizeField; };

    const Case cases[] = {
        { "zero",                            0 },
        { "reaching the blob's first byte",  blobSize - 15 - 8 },
        { "one past the end",                blobSize - 15 - 8 + 1 },
        { "2^31 - 1",                        0x7fffffffu },
        { "2^64 - 101",                      ~uint64_t (0) - 100 },
        { "a valid tree, size too small",    realSize - 3 },
        { "a valid tree, size too large",    realSize + 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto blob = saved;
        writeSizeField (blob, c.sizeField);

        RawVst3Plugin restored (sampleRate, 256);
        restored.restore (blob);

        // The plug-in's part of the blob is in front: it restores whatever the trailer says.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return restored.getState() == saved; }));

        StereoBlock block (256);
        block.fill (0);
        restored.process (block.left.data(), block.right.data(), 256);
        EXPECT_TRUE (block.isFinite());
    }
}

TEST (RawVst3Plugin, ProcessingAllocatesNothingWithAutomationAndRestoresRunning)
{
    RawVst3Plugin plugin (sampleRate, 512);
    std::vector<double> values;
    auto saved = makeSavedState (plugin, values);

    std::atomic<bool> stop { false };
    std::thread restorer ([&]
    {
        while (! stop)
        {
            plugin.restore (saved);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    StereoBlock block (512);
    size_t allocations = 0;

    for (int i = 0; i < 3000; ++i)
    {
        block.fill (i);
        plugin.setParameter (i % RawVst3Plugin::numParameters, (i % 100) / 100.0);

        AllocationScope scope;
        plugin.process (block.left.data(), block.right.data(), 512);
        allocations += scope.allocations();
    }

    stop = true;
    restorer.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (block.isFinite());
}

TEST (RawVst3Plugin, ABlockLongerThanPreparedIsProcessedSafely)
{
    RawVst3Plugin plugin (sampleRate, 256);

    for (int numFrames : { 257, 1024, 8192 })
    {
        SCOPED_TRACE (numFrames);
        StereoBlock block (numFrames);
        block.fill (0);
        plugin.process (block.left.data(), block.right.data(), numFrames);
        EXPECT_TRUE (block.isFinite());

        StereoBlock following (256);
        following.fill (1);
        plugin.process (following.left.data(), following.right.data(), 256);
        EXPECT_TRUE (following.isFinite());
    }
}

//==============================================================================
namespace
{
    /// Renders the same input through both instances, block by block, and compares every bit.
    bool rendersTheSame (RawVst3Plugin& a, RawVst3Plugin& b, int numBlocks = 40)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            StereoBlock fromA (256), fromB (256);
            fromA.fill (i * 256);
            fromB.fill (i * 256);
            a.process (fromA.left.data(), fromA.right.data(), 256);
            b.process (fromB.left.data(), fromB.right.data(), 256);

            if (fromA.left != fromB.left || fromA.right != fromB.right)
                return false;
        }

        return true;
    }

    void restartEngine (RawVst3Plugin& plugin)
    {
        plugin.setActive (false);
        plugin.setActive (true);
    }
}

TEST (RawVst3Plugin, ARestoreIsVisibleAtOnceAndAHostThatEchoesItChangesNothing)
{
    RawVst3Plugin original (sampleRate, 256);
    std::vector<double> values;
    auto saved = makeSavedState (original, values);

    RawVst3Plugin restored (sampleRate, 256);
    auto reports = restored.waitForQuiet();
    auto restartsBefore = restored.getValuesChangedRestarts();
    ASSERT_EQ (restored.restore (saved), Steinberg::kResultOk);

    // What the host reads straight after the restore, before any message is delivered.
    for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
        EXPECT_NEAR (restored.getParamNormalized (i), values[size_t (i)], 1.0e-6) << "parameter " << i;

    EXPECT_GT (restored.getValuesChangedRestarts(), restartsBefore);

    // Ardour sends every value it read back with the next process call.
    restored.echoAllParameters();
    StereoBlock block (256);
    restored.process (block.left.data(), block.right.data(), 256);
    restored.waitForReloadAfter (reports);

    for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
        EXPECT_NEAR (restored.getParamNormalized (i), values[size_t (i)], 1.0e-6) << "parameter " << i;

    EXPECT_EQ (restored.getState(), saved);
    EXPECT_EQ (restored.getNumEdits(), 0);

    restartEngine (original);
    restartEngine (restored);
    EXPECT_TRUE (rendersTheSame (original, restored));
}

TEST (RawVst3Plugin, SaveChangeRestoreReadsBackTheSavedValues)
{
    RawVst3Plugin plugin (sampleRate, 256);
    std::vector<double> values;
    auto saved = makeSavedState (plugin, values);
    juce::Random random (7);
    StereoBlock block (256);

    for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
    {
        SCOPED_TRACE (i);
        auto reports = plugin.waitForQuiet();

        plugin.setParameter (i, random.nextDouble());
        plugin.process (block.left.data(), block.right.data(), 256);

        plugin.restore (saved);
        EXPECT_NEAR (plugin.getParamNormalized (i), values[size_t (i)], 1.0e-6);

        plugin.waitForReloadAfter (reports);
        EXPECT_NEAR (plugin.getParamNormalized (i), values[size_t (i)], 1.0e-6);
        EXPECT_EQ (plugin.getState(), saved);
    }
}

TEST (RawVst3Plugin, RestoringTheSameStateAgainAfterAChangeBringsItBack)
{
    RawVst3Plugin source (sampleRate, 256);
    std::vector<double> values;
    auto stateA = makeSavedState (source, values);

    RawVst3Plugin plugin (sampleRate, 256);
    StereoBlock block (256);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto reports = plugin.waitForQuiet();
        plugin.restore (stateA);
        plugin.waitForReloadAfter (reports);
        EXPECT_EQ (plugin.getState(), stateA);

        plugin.setParameter (0, 0.9);
        plugin.process (block.left.data(), block.right.data(), 256);
        EXPECT_NE (plugin.getState(), stateA);
    }
}

TEST (RawVst3Plugin, ReactivationAtTheSameRateStartsWithNothingFromBefore)
{
    RawVst3Plugin played (sampleRate, 256), fresh (sampleRate, 256);

    for (int i = 0; i < 20; ++i)
    {
        StereoBlock loud (256);
        loud.fill (i * 256);
        played.process (loud.left.data(), loud.right.data(), 256);
    }

    restartEngine (played);
    EXPECT_TRUE (rendersTheSame (played, fresh, 1));
}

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

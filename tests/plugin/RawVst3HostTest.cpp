// The built Murk.vst3 through its raw VST3 interfaces, as hosts call them: damaged project data,
// the audio thread's allocations, blocks longer than the host promised.

#include "RawVst3Host.h"
#include "AllocationCounter.h"
#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include "choc/Value.h"

#include <juce_data_structures/juce_data_structures.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace murk::test;

namespace
{
    constexpr double sampleRate = 48000.0;

    // Every instance in these tests runs at this rate, and each pair of instances that is compared
    // uses the same rate and the same prepared block size.
    struct StereoBlock
    {
        // Both channels start as zeros, so a block that is processed without calling fill first is
        // silent input.
        explicit StereoBlock (int numFrames) : left (size_t (numFrames)), right (size_t (numFrames)) {}

        // Each channel gets its own sine with its own amplitude and frequency, so the two channels
        // differ. The seed shifts the phase: with seed 256, sample 0 equals sample 256 of seed 0.
        // Passing i * 256 for the i-th 256-frame block therefore gives one continuous signal
        // across blocks.
        void fill (int seed)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = 0.5f * std::sin (0.01f * float (i + size_t (seed)));
                right[i] = 0.4f * std::sin (0.013f * float (i + size_t (seed)));
            }
        }

        // Returns true only when no sample in either channel is NaN or infinite. An empty block
        // counts as finite.
        bool isFinite() const
        {
            for (size_t i = 0; i < left.size(); ++i)
                if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                    return false;

            return true;
        }

        // The constructor gives both vectors the same size, and fill and isFinite index right with
        // left.size().
        std::vector<float> left, right;
    };

    /// A state with every parameter away from its default.
    std::vector<uint8_t> makeSavedState (RawVst3Plugin& plugin, std::vector<double>& values)
    {
        // This block is never filled, so the plug-in runs one block of silence. That pass lets the
        // values set below reach the plug-in before its state is read.
        StereoBlock block (256);

        for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
        {
            // The values are 0.05, 0.16, 0.27 and so on, growing by 0.11 per index. They are
            // appended, so callers pass an empty vector and look up parameter i as values[i].
            values.push_back (0.05 + 0.11 * i);
            plugin.setParameter (i, values.back());
        }

        plugin.process (block.left.data(), block.right.data(), 256);
        // The state is read only after the process call, so the blob reflects the values that the
        // block carried.
        return plugin.getState();
    }

    // Overwrites the 8 bytes just in front of the 15-byte marker at the end of the blob, in host
    // byte order. The blob must be at least 23 bytes long for both offsets to fall inside it.
    void writeSizeField (std::vector<uint8_t>& blob, uint64_t size)
    {
        constexpr size_t magicSize = 15; // "JUCEPrivateData"
        std::memcpy (blob.data() + blob.size() - magicSize - sizeof (size), &size, sizeof (size));
    }

    // Reads from the same place as writeSizeField. For a 1000-byte blob, the size field is bytes
    // 977 to 984.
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

    // The size helpers assume the marker fills the last 15 bytes, so this check has to pass before
    // they are used.
    ASSERT_EQ (std::string (saved.end() - 15, saved.end()), "JUCEPrivateData");
    const auto realSize = readSizeField (saved);
    const auto blobSize = static_cast<uint64_t> (saved.size());

    struct Case { const char* name; uint64_t sizeField; };

    // blobSize - 15 - 8 is exactly the number of bytes in front of the size field, so that size
    // would make the private data begin at byte 0. Adding 1 points one byte before the blob. The
    // last two cases keep a readable private tree but misstate its length.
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
        // Each case starts from a fresh copy, so only the size field differs from the good blob.
        auto blob = saved;
        writeSizeField (blob, c.sizeField);

        // A new instance per case keeps one case's restore from leaving anything behind for the
        // next case.
        RawVst3Plugin restored (sampleRate, 256);
        restored.restore (blob);

        // The plug-in's part of the blob is in front: it restores whatever the trailer says.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return restored.getState() == saved; }));

        // Besides the restored settings, the restored instance must still render finite audio.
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

    // While the main loop runs 3000 blocks, this thread restores the same blob every 5 ms, so
    // restores overlap the process calls.
    std::atomic<bool> stop { false };
    std::thread restorer ([&]
    {
        while (! stop)
        {
            // The lambda captures plugin by reference. stop and join below must therefore run
            // before plugin goes out of scope.
            plugin.restore (saved);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    StereoBlock block (512);
    size_t allocations = 0;

    for (int i = 0; i < 3000; ++i)
    {
        block.fill (i);
        // One parameter per block, cycling through all of them, with values from 0.00 to 0.99 in
        // steps of 0.01. For example, i = 250 sets parameter 250 % numParameters to 0.5.
        plugin.setParameter (i % RawVst3Plugin::numParameters, (i % 100) / 100.0);

        // The scope covers only the process call. fill and setParameter above are outside the
        // count, and the scope ends with the loop body.
        AllocationScope scope;
        plugin.process (block.left.data(), block.right.data(), 512);
        allocations += scope.allocations();
    }

    stop = true;
    restorer.join();

    // The total over all 3000 blocks must be exactly zero, not merely small.
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (block.isFinite());
}

TEST (RawVst3Plugin, ABlockLongerThanPreparedIsProcessedSafely)
{
    // The instance is prepared for at most 256 frames, so every block below is longer than the
    // host promised.
    RawVst3Plugin plugin (sampleRate, 256);

    for (int numFrames : { 257, 1024, 8192 })
    {
        SCOPED_TRACE (numFrames);
        StereoBlock block (numFrames);
        block.fill (0);
        plugin.process (block.left.data(), block.right.data(), numFrames);
        EXPECT_TRUE (block.isFinite());

        // A normal block after each oversized one shows that the oversized block left the instance
        // able to keep working.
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
        // Both instances get identical input. fill (i * 256) continues the same sine from one
        // block to the next.
        for (int i = 0; i < numBlocks; ++i)
        {
            StereoBlock fromA (256), fromB (256);
            fromA.fill (i * 256);
            fromB.fill (i * 256);
            a.process (fromA.left.data(), fromA.right.data(), 256);
            b.process (fromB.left.data(), fromB.right.data(), 256);

            // Vector equality compares every float exactly. The function returns false at the
            // first block that differs in any sample.
            if (fromA.left != fromB.left || fromA.right != fromB.right)
                return false;
        }

        return true;
    }

    // Deactivating and then activating is the path a host takes to restart processing. The tests
    // use it to clear audio history before comparing renders.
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
    // Taken once the new instance has settled. Later waitForQuiet results are compared with this
    // one to show the restore and the echo reported nothing new.
    auto reports = restored.waitForQuiet();
    // The count must rise after the restore, showing that the restore asked the host to read the
    // parameter values again.
    auto restartsBefore = restored.getValuesChangedRestarts();
    ASSERT_EQ (restored.restore (saved), Steinberg::kResultOk);

    // What the host reads straight after the restore, before any message is delivered.
    for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
        EXPECT_NEAR (restored.getParamNormalized (i), values[size_t (i)], 1.0e-6) << "parameter " << i;

    EXPECT_GT (restored.getValuesChangedRestarts(), restartsBefore);

    // Ardour sends every value it read back with the next process call. The values are the whole
    // state, so nothing is reloaded afterwards.
    restored.echoAllParameters();
    // The echoed values travel with this process call, like the values a host sends back.
    StereoBlock block (256);
    restored.process (block.left.data(), block.right.data(), 256);
    EXPECT_EQ (restored.waitForQuiet(), reports);

    for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
        EXPECT_NEAR (restored.getParamNormalized (i), values[size_t (i)], 1.0e-6) << "parameter " << i;

    EXPECT_EQ (restored.getState(), saved);
    // The echoed values must not count as edits.
    EXPECT_EQ (restored.getNumEdits(), 0);

    // Both instances are restarted: the original has processed one silent block and the restored
    // one none, and the restart clears that history before the bit-for-bit comparison.
    restartEngine (original);
    restartEngine (restored);
    EXPECT_TRUE (rendersTheSame (original, restored));
}

TEST (RawVst3Plugin, SaveChangeRestoreReadsBackTheSavedValues)
{
    RawVst3Plugin plugin (sampleRate, 256);
    std::vector<double> values;
    auto saved = makeSavedState (plugin, values);
    // The fixed seed makes the random values the same on every run.
    juce::Random random (7);
    StereoBlock block (256);

    for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
    {
        SCOPED_TRACE (i);
        auto reports = plugin.waitForQuiet();

        // One parameter changes and a process call delivers it. The restore that follows must show
        // the saved value at once, without running the message loop.
        plugin.setParameter (i, random.nextDouble());
        plugin.process (block.left.data(), block.right.data(), 256);

        plugin.restore (saved);
        EXPECT_NEAR (plugin.getParamNormalized (i), values[size_t (i)], 1.0e-6);
        EXPECT_EQ (plugin.getState(), saved);
        EXPECT_EQ (plugin.waitForQuiet(), reports);
    }
}

TEST (RawVst3Plugin, RestoringTheSameStateAgainAfterAChangeBringsItBack)
{
    RawVst3Plugin source (sampleRate, 256);
    std::vector<double> values;
    auto stateA = makeSavedState (source, values);

    RawVst3Plugin plugin (sampleRate, 256);
    StereoBlock block (256);

    // Two rounds: the second restore of the same blob must still apply after an edit, so a
    // repeated blob is not skipped.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        plugin.restore (stateA);
        EXPECT_EQ (plugin.getState(), stateA);

        plugin.setParameter (0, 0.9);
        plugin.process (block.left.data(), block.right.data(), 256);
        // The edit has to show in the state, so the next round's restore has something to undo.
        EXPECT_NE (plugin.getState(), stateA);
    }
}

TEST (RawVst3Plugin, ReactivationAtTheSameRateStartsAfreshWithoutAReload)
{
    // Same rate and block size, so a reset instance and a fresh one can render bit for bit alike.
    RawVst3Plugin played (sampleRate, 256), fresh (sampleRate, 256);

    // The same setting in both (the fresh one takes it with its first block); the played one has
    // sound from before in its delay line.
    for (auto* plugin : { &played, &fresh })
        plugin->setParameter (3, 0.8);

    // Only the played instance gets 20 blocks of sound. The fresh one has processed nothing yet.
    for (int i = 0; i < 20; ++i)
    {
        StereoBlock loud (256);
        loud.fill (i * 256);
        played.process (loud.left.data(), loud.right.data(), 256);
    }

    auto reports = played.waitForQuiet();
    restartEngine (played);

    // Bit for bit what a fresh instance renders, from the first block on, with the setting kept;
    // and no reload: nothing for the host to mark as changed, no page to reload.
    EXPECT_TRUE (rendersTheSame (played, fresh, 4));
    // Equal states show that parameter 3's value of 0.8 survived the restart.
    EXPECT_EQ (played.getState(), fresh.getState());
    EXPECT_EQ (played.waitForQuiet(), reports);
}

TEST (RawVst3Plugin, ARestoreDuringPlaybackLeavesNoGap)
{
    RawVst3Plugin source (sampleRate, 256);
    std::vector<double> values;
    // stateA holds the makeSavedState values. stateB differs from it only in parameter 0, which is
    // set to 0.9.
    auto stateA = makeSavedState (source, values);
    source.setParameter (0, 0.9);
    StereoBlock block (256);
    source.process (block.left.data(), block.right.data(), 256);
    auto stateB = source.getState();

    RawVst3Plugin plugin (sampleRate, 256);
    auto reports = plugin.waitForQuiet();
    std::atomic<bool> stop { false };
    // Atomics, because the audio thread updates these counts while the main thread reads them.
    std::atomic<int> blocks { 0 }, silentBlocks { 0 };

    // Blocks at about the pace of 256 frames at 48 kHz, as a host's audio thread plays them.
    std::thread audio ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            StereoBlock playing (256);
            playing.fill (i * 256);
            plugin.process (playing.left.data(), playing.right.data(), 256);

            // The input sine is never zero across a whole block, so a left channel of all zeros
            // means the output was muted.
            if (std::all_of (playing.left.begin(), playing.left.end(), [] (float x) { return x == 0.0f; }))
                ++silentBlocks;

            ++blocks;
            // 256 frames at 48 kHz last about 5.3 ms, so a 5 ms pause roughly matches a host's
            // pace.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        // Each restore waits for at least two more blocks before the next one, so every restore
        // plays through at least one block.
        auto target = blocks + 2;
        // The restores alternate A and B. The last index, 19, is odd, so the final restore is
        // stateB, which the state check below expects.
        plugin.restore (i % 2 == 0 ? stateA : stateB);

        while (blocks < target)
            std::this_thread::yield();
    }

    // The audio thread must stop and be joined before the checks, and before plugin and the
    // counters it references go out of scope.
    stop = true;
    audio.join();

    EXPECT_EQ (silentBlocks, 0);
    EXPECT_EQ (plugin.getState(), stateB);
    EXPECT_EQ (plugin.waitForQuiet(), reports);
}

namespace
{
    /// A plug-in state carrying a stored value, which only a reload of the patch applies.
    std::vector<uint8_t> stateWithStoredValue (double drive, const std::string& storedText)
    {
        // The stored text is serialised with choc and kept as a binary property, which is how the
        // plug-in saves stored values.
        auto serialised = choc::value::Value (storedText).serialise();
        juce::ValueTree item ("VALUE");
        item.setProperty ("key", "preset", nullptr);
        item.setProperty ("value", juce::MemoryBlock (serialised.data(), serialised.size()), nullptr);
        juce::ValueTree state ("STATE");
        state.appendChild (item, nullptr);

        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("ID", "drive", nullptr);
        parameter.setProperty ("V", drive, nullptr);
        juce::ValueTree params ("PARAMS");
        params.appendChild (parameter, nullptr);

        // The layout matches the plug-in's own part: STATE before PARAMS under the Cmajor root.
        // The returned bytes have no private trailer.
        juce::ValueTree tree ("Cmajor");
        tree.appendChild (state, nullptr);
        tree.appendChild (params, nullptr);

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        auto bytes = static_cast<const uint8_t*> (out.getData());
        return { bytes, bytes + out.getDataSize() };
    }

    /// The plug-in's own part of a saved state, read as a tree.
    juce::ValueTree savedTree (RawVst3Plugin& plugin)
    {
        // Reads the tree at the front of the state returned by getState.
        auto state = plugin.getState();
        return juce::ValueTree::readFromData (state.data(), state.size());
    }
}

TEST (RawVst3Plugin, TheLastRestoreWinsWhileAnEarlierOneIsStillReloading)
{
    // Each state changes a stored value, so each needs a reload on the plug-in's own message
    // thread; the next restore comes while it is queued or running.
    struct Sequence
    {
        const char* name;
        std::chrono::milliseconds pause;
        bool editBetween, sameStateAgain;
    };

    const Sequence sequences[] = {
        { "A then B at once",    std::chrono::milliseconds (0), false, false },
        { "A then B 1 ms later", std::chrono::milliseconds (1), false, false },
        { "A, an edit, A",       std::chrono::milliseconds (0), true,  true },
        { "A, 1 ms, an edit, A", std::chrono::milliseconds (1), true,  true },
    };

    RawVst3Plugin plugin (sampleRate, 256);
    StereoBlock block (256);
    // round counts every repeat of every sequence, 12 in all. Each round's stored text ("0A",
    // "1A", and so on) therefore differs from the last, so every restore needs a reload.
    int round = 0;

    for (auto& sequence : sequences)
    {
        for (int repeat = 0; repeat < 3; ++repeat, ++round)
        {
            SCOPED_TRACE (std::string (sequence.name) + ", round " + std::to_string (repeat));
            const auto text = std::to_string (round);
            const auto stateA = stateWithStoredValue (3.0, text + "A");
            // With sameStateAgain the same blob is restored twice. Otherwise the second state has
            // drive 18 and a text ending in B.
            const auto second = sequence.sameStateAgain ? stateA : stateWithStoredValue (18.0, text + "B");

            plugin.restore (stateA);
            std::this_thread::sleep_for (sequence.pause);

            // Parameters 0 and 6 are changed and a process call delivers them. The second restore
            // must undo that edit.
            if (sequence.editBetween)
            {
                plugin.setParameter (0, 0.9);
                plugin.setParameter (6, 0.7);
                plugin.process (block.left.data(), block.right.data(), 256);
            }

            plugin.restore (second);
            auto expected = juce::ValueTree::readFromData (second.data(), second.size());
            // The STATE part must match at once, before any reload has run.
            EXPECT_TRUE (savedTree (plugin).getChildWithName ("STATE").isEquivalentTo (expected.getChildWithName ("STATE")));

            // Lets any queued reload finish. The saved state must still be the second one
            // afterwards, so a reload for the first restore that finishes late cannot overwrite
            // it.
            plugin.waitForQuiet();
            auto saved = savedTree (plugin);
            EXPECT_TRUE (saved.getChildWithName ("STATE").isEquivalentTo (expected.getChildWithName ("STATE")));
            EXPECT_EQ ((double) saved.getChildWithName ("PARAMS").getChild (0).getProperty ("V"),
                       (double) expected.getChildWithName ("PARAMS").getChild (0).getProperty ("V"));
            EXPECT_NEAR (plugin.getParamNormalized (6), 0.2, 1.0e-6);   // noise: its default, as the states have none
        }
    }
}

TEST (RawVst3Plugin, AStateWhosePrivateTrailerClaimsHugeCountsRestoresAtOnce)
{
    RawVst3Plugin source (sampleRate, 256);
    std::vector<double> values;
    auto saved = makeSavedState (source, values);

    // The plug-in's part, the zero word, a private tree claiming 2^31 - 1 properties (or children,
    // or a huge binary value), its size and the marker: ValueTree's reader would believe them.
    const auto privateStart = saved.size() - 15 - 8 - readSizeField (saved);
    const std::vector<uint8_t> plugInPart (saved.begin(), saved.begin() + (std::ptrdiff_t) privateStart - 8);

    // Each byte string is placed right after the private tree's zero-terminated name and stands in
    // for the real tree's body.
    const std::pair<const char*, std::vector<uint8_t>> trees[] = {
        { "properties", { 0x04, 0xff, 0xff, 0xff, 0x7f } },
        { "children",   { 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f } },
        { "binary",     { 0x01, 'B', 'y', 'p', 'a', 's', 's', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 8 } },
        { "array",      { 0x01, 'B', 'y', 'p', 'a', 's', 's', 0, 0x01, 0x10, 7, 0x04, 0xff, 0xff, 0xff, 0x7f } },
    };

    for (auto& [what, counts] : trees)
    {
        SCOPED_TRACE (what);
        std::vector<uint8_t> privateTree { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a', 0 };
        privateTree.insert (privateTree.end(), counts.begin(), counts.end());
        privateTree.resize (privateTree.size() + 64);   // room that no count fits in

        auto blob = plugInPart;
        // The 8 zero bytes put back the word that plugInPart left out.
        blob.resize (blob.size() + 8, 0);
        blob.insert (blob.end(), privateTree.begin(), privateTree.end());
        // The size counts the whole private tree, including its 64 padding bytes, so the size
        // field points back to the tree's name.
        auto size = static_cast<uint64_t> (privateTree.size());
        blob.insert (blob.end(), reinterpret_cast<const uint8_t*> (&size), reinterpret_cast<const uint8_t*> (&size) + 8);
        const char magic[] = "JUCEPrivateData";
        // magic + 15 leaves out the literal's terminating zero, matching the 15-byte marker at the
        // end.
        blob.insert (blob.end(), magic, magic + 15);

        RawVst3Plugin restored (sampleRate, 256);
        auto start = std::chrono::steady_clock::now();
        restored.restore (blob);
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10));   // not minutes

        // The settings come from the plug-in's part of the blob, so they must restore despite the
        // private tree.
        for (int i = 0; i < RawVst3Plugin::numParameters; ++i)
            EXPECT_NEAR (restored.getParamNormalized (i), values[size_t (i)], 1.0e-6) << "parameter " << i;
    }
}

TEST (RawVst3Plugin, ControllerCallsOutOfRangeAreInvalidArguments)
{
    using namespace Steinberg;
    RawVst3Plugin plugin (sampleRate, 256);
    auto& controller = plugin.getController();
    const auto count = controller.getParameterCount();
    ASSERT_GT (count, RawVst3Plugin::numParameters);   // with the wrapper's bypass

    // An ID the test expects no parameter to have.
    const Vst::ParamID unknown = 0x7ffffff0;
    Vst::ParameterInfo info {};
    Vst::String128 text {};
    Vst::ParamValue value = 0;

    // Valid indexes run from 0 to count - 1. The list tries below 0, at count and beyond, and both
    // int32 extremes. The top valid index is checked right after.
    for (int32 index : { -1, count, count + 1, 1000000, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max() })
        EXPECT_EQ (controller.getParameterInfo (index, info), kInvalidArgument) << index;

    EXPECT_EQ (controller.getParameterInfo (count - 1, info), kResultOk);
    EXPECT_EQ (controller.getParamStringByValue (unknown, 0.5, text), kInvalidArgument);
    EXPECT_EQ (controller.getParamValueByString (unknown, text, value), kInvalidArgument);
    // A known parameter with a null string is refused as well.
    EXPECT_EQ (controller.getParamValueByString (plugin.getParameterID (0), nullptr, value), kInvalidArgument);
    EXPECT_EQ (controller.setParamNormalized (unknown, 0.5), kInvalidArgument);

    // The calls that answer a value have no result code: an unknown ID gives the value back or 0.
    EXPECT_EQ (controller.getParamNormalized (unknown), 0.0);
    EXPECT_EQ (controller.normalizedParamToPlain (unknown, 0.25), 0.25);
    EXPECT_EQ (controller.plainParamToNormalized (unknown, 0.25), 0.25);

    void* unitInfoInterface = nullptr;
    // queryInterface hands back a counted reference, which the release call below gives back.
    ASSERT_EQ (controller.queryInterface (Vst::IUnitInfo::iid, &unitInfoInterface), kResultOk);
    auto& units = *static_cast<Vst::IUnitInfo*> (unitInfoInterface);
    Vst::UnitInfo unit {};
    Vst::ProgramListInfo list {};

    // getUnitCount itself is one past the last valid unit index.
    for (int32 index : { -1, units.getUnitCount(), std::numeric_limits<int32>::min() })
        EXPECT_EQ (units.getUnitInfo (index, unit), kInvalidArgument) << index;

    EXPECT_EQ (units.getUnitInfo (0, unit), kResultOk);

    for (int32 index : { -1, units.getProgramListCount(), 7 })
        EXPECT_EQ (units.getProgramListInfo (index, list), kInvalidArgument) << index;

    // When lists exist, programCount is one past the last program index of list 0, and -1 is below
    // the first.
    if (units.getProgramListCount() > 0)
    {
        ASSERT_EQ (units.getProgramListInfo (0, list), kResultOk);
        EXPECT_EQ (units.getProgramName (list.id, list.programCount, text), kInvalidArgument);
        EXPECT_EQ (units.getProgramName (list.id, -1, text), kInvalidArgument);
    }

    units.release();

    // The plug-in goes on working.
    StereoBlock block (256);
    // After all the refused calls, an ordinary block must still come out finite.
    block.fill (0);
    plugin.process (block.left.data(), block.right.data(), 256);
    EXPECT_TRUE (block.isFinite());
}

/*
 * Drives the engine and its performers only through their COM-style interfaces, then looks at the
 * concrete Performer behind them to check build settings, rates, session IDs, reference counting,
 * reset and per-block behaviour. EngineSlots gives each test a fresh engine, and PerformerSlots
 * adds a performer built from settings with frequency 44100. Settings must be stored before
 * createPerformer, since each performer is built from whatever settings the engine holds at that
 * moment. bytesOf and errorFrom let a test show that a rejected call threw the expected message
 * and wrote nothing.
 */
#include "engine/MurkEngine.h"
#include "AllocationCounter.h"
#include "choc/JSON.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using PerformerPtr = choc::com::Ptr<cmaj::PerformerInterface>;
    using EnginePerformer = performer::Engine::Performer;

    // Stores the settings first because the performer is built from them. adopt takes over the
    // reference that createPerformer returns without adding another.
    PerformerPtr createPerformer (cmaj::EngineInterface& engine, const std::string& settingsJSON)
    {
        engine.setBuildSettings (settingsJSON.c_str());
        return PerformerPtr::adopt (engine.createPerformer());
    }

    // Valid only for performers created by this engine, whose concrete type is its Performer; the
    // cast is not checked.
    EnginePerformer& stateOf (const PerformerPtr& p)   { return *static_cast<EnginePerformer*> (p.get()); }

    // Copies the raw bytes of the processing state and the block size, padding included. Two
    // snapshots compare equal only if nothing was written in between.
    std::vector<unsigned char> bytesOf (const EnginePerformer& p)
    {
        std::vector<unsigned char> bytes (sizeof (p.state) + sizeof (p.blockSize));
        std::memcpy (bytes.data(), &p.state, sizeof (p.state));
        std::memcpy (bytes.data() + sizeof (p.state), &p.blockSize, sizeof (p.blockSize));
        return bytes;
    }

    template <typename Call>
    std::string errorFrom (Call&& call)
    {
        // Returns the message of a std::runtime_error, or the marker text when nothing is thrown.
        // Other exception types pass through to the test.
        try { call(); }
        catch (const std::runtime_error& e) { return e.what(); }
        return "no exception";
    }

    struct EngineSlots : public ::testing::Test
    {
        // engine holds the owning reference, and slots is a plain reference to the same interface
        // for direct calls.
        cmaj::Engine engine = performer::createEngine();
        cmaj::EngineInterface& slots = *engine.engine;
    };
}

TEST_F (EngineSlots, LoadLinkAndUnloadOnlyMoveTheFlags)
{
    EXPECT_EQ (slots.getReferenceCount(), 1);
    EXPECT_FALSE (slots.isLoaded());
    EXPECT_FALSE (slots.isLinked());
    EXPECT_EQ (slots.getEndpointHandle ("tone"), 9u);   // whether or not loaded
    // A null name gives 0, the same as an unknown one.
    EXPECT_EQ (slots.getEndpointHandle (nullptr), 0u);

    EXPECT_EQ (slots.load (nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE (slots.isLoaded());
    EXPECT_FALSE (slots.isLinked());

    EXPECT_EQ (slots.link (nullptr), nullptr);
    EXPECT_TRUE (slots.isLoaded());
    EXPECT_TRUE (slots.isLinked());
    EXPECT_EQ (slots.getLastBuildLog(), nullptr);
    EXPECT_EQ (slots.getEndpointHandle ("tone"), 9u);

    // Loading again clears the linked flag, so link has to follow every load.
    EXPECT_EQ (slots.load (nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE (slots.isLinked());

    slots.unload();
    EXPECT_FALSE (slots.isLoaded());
    EXPECT_FALSE (slots.isLinked());

    // These entries have no behaviour: setting an external variable fails and the reserved text is
    // empty.
    EXPECT_FALSE (slots.setExternalVariable ("x", nullptr, 0));
    slots.reservedSlot();
    EXPECT_STREQ (slots.reservedText(), "");
}

TEST_F (EngineSlots, ProgramDetailsAreAFreshCopyOfTheConstant)
{
    auto* text = slots.getProgramDetails();
    // A count of 1 means the caller holds the only reference. takeString releases it while copying
    // the text out.
    EXPECT_EQ (text->getReferenceCount(), 1);
    EXPECT_EQ (choc::com::takeString (text), performer::programDetailsJSON);
}

TEST_F (EngineSlots, BuildSettingsAlwaysCarryMaxBlockSize512)
{
    EXPECT_EQ (choc::com::takeString (slots.getBuildSettings()), "");

    // Any given maxBlockSize is replaced by 512 and keeps its place among the members. When the
    // key is absent, as in the next call, it is appended after the given members.
    slots.setBuildSettings (R"({"frequency": 48000, "maxBlockSize": 128, "mainProcessor": "Murk"})");
    auto stored = choc::json::parse (choc::com::takeString (slots.getBuildSettings()));
    EXPECT_EQ (choc::json::toString (stored), R"({"frequency": 48000, "maxBlockSize": 512, "mainProcessor": "Murk"})");
    EXPECT_TRUE (stored["maxBlockSize"]->isInt32() || stored["maxBlockSize"]->isInt64());

    slots.setBuildSettings (R"({"frequency": 96000})");
    EXPECT_EQ (choc::json::toString (choc::json::parse (choc::com::takeString (slots.getBuildSettings()))),
               R"({"frequency": 96000, "maxBlockSize": 512})");

    // Text that isn't JSON throws and keeps what was there
    EXPECT_THROW (slots.setBuildSettings ("{\"frequency\": "), std::runtime_error);
    // A null pointer is rejected like malformed text. The performer built afterwards still runs at
    // 96000, which shows the earlier settings survived both failures.
    EXPECT_THROW (slots.setBuildSettings (nullptr), std::runtime_error);
    EXPECT_EQ (stateOf (PerformerPtr::adopt (slots.createPerformer())).frequency, 96000.0);

    // JSON that isn't an object becomes an object of its own
    slots.setBuildSettings ("[1, 2]");
    // A non-object value is dropped rather than merged, so only the forced maxBlockSize remains.
    EXPECT_EQ (choc::json::toString (choc::json::parse (choc::com::takeString (slots.getBuildSettings()))), R"({"maxBlockSize": 512})");
}

TEST_F (EngineSlots, PerformerRateComesFromTheFrequencySetting)
{
    struct Case { const char* settings; double expected; };

    // 1.5 is kept as given. Values of 1, 0 and below, strings, null, a missing key and non-object
    // settings all fall back to 44100.
    const Case cases[] =
    {
        { R"({"frequency": 48000})",      48000.0 },
        { R"({"frequency": 192000})",     192000.0 },
        { R"({"frequency": 22050.5})",    22050.5 },
        { R"({"frequency": 1.5})",        1.5 },
        { R"({"frequency": 1})",          44100.0 },
        { R"({"frequency": 0})",          44100.0 },
        { R"({"frequency": -5})",         44100.0 },
        { R"({"frequency": "48000"})",    44100.0 },
        { R"({"frequency": null})",       44100.0 },
        { R"({"rate": 48000})",           44100.0 },
        { R"(48000)",                     44100.0 },
    };

    for (auto& c : cases)
    {
        auto p = createPerformer (slots, c.settings);
        ASSERT_TRUE (p) << c.settings;
        EXPECT_EQ (stateOf (p).frequency, c.expected) << c.settings;
        // The performer's own frequency and the copy in its processing state must agree.
        EXPECT_EQ (stateOf (p).state.frequency, c.expected) << c.settings;
    }

    // A fresh engine that never received settings also starts at 44100.
    auto fresh = performer::createEngine();
    EXPECT_EQ (stateOf (PerformerPtr::adopt (fresh.engine->createPerformer())).frequency, 44100.0);

    // Above the 192000 limit, createPerformer throws instead of falling back.
    for (auto* settings : { R"({"frequency": 200000})", R"({"frequency": 5000000})" })
        EXPECT_EQ (errorFrom ([&] { createPerformer (slots, settings); }), "frequency out of range") << settings;
}

TEST_F (EngineSlots, SessionIDIsGivenOrRandomFrom1To1048576)
{
    EXPECT_EQ (stateOf (createPerformer (slots, R"({"sessionID": 7})")).sessionID, 7);
    EXPECT_EQ (stateOf (createPerformer (slots, R"({"sessionID": 7})")).state.sessionID, 7);

    std::set<int32_t> randomIDs;

    // Missing, zero and string IDs each draw a random ID. The 150 draws across the three settings
    // must give more than 100 distinct values, so a fixed or narrow fallback fails.
    for (auto* settings : { "{}", R"({"sessionID": 0})", R"({"sessionID": "7"})" })
        for (int i = 0; i < 50; ++i)
        {
            auto id = stateOf (createPerformer (slots, settings)).sessionID;
            ASSERT_GE (id, 1) << settings;
            ASSERT_LE (id, 1048576) << settings;
            randomIDs.insert (id);
        }

    EXPECT_GT (randomIDs.size(), 100u);
}

TEST_F (EngineSlots, ReferenceCountsGoUpAndDownAndPerformersOutliveTheirEngine)
{
    slots.setBuildSettings ("{}");
    auto* p = slots.createPerformer();
    EXPECT_EQ (p->getReferenceCount(), 1);
    EXPECT_EQ (p->addRef(), 2);
    EXPECT_EQ (p->release(), 1);
    EXPECT_EQ (p->getReferenceCount(), 1);

    EXPECT_EQ (slots.addRef(), 2);
    EXPECT_EQ (slots.release(), 1);
    // detach hands out the raw engine pointer without releasing it, so this release drops the
    // engine's last reference. The performer below must keep working after that.
    EXPECT_EQ (engine.engine.detach()->release(), 0);

    EXPECT_EQ (p->setBlockSize (4), 0);
    EXPECT_EQ (p->advance(), 0);
    EXPECT_EQ (p->release(), 0);
}

namespace
{
    struct PerformerSlots : public EngineSlots
    {
        PerformerPtr performer = createPerformer (slots, R"({"frequency": 44100})");
        cmaj::PerformerInterface& p = *performer;
    };
}

TEST_F (PerformerSlots, ReportTheirConstants)
{
    EXPECT_EQ (p.getMaximumBlockSize(), 512u);
    EXPECT_EQ (p.getEventBufferSize(), 32u);
    EXPECT_EQ (p.getLatency(), 0.0);
    EXPECT_EQ (p.getXRuns(), 0u);
    EXPECT_EQ (p.getRuntimeError(), nullptr);
    // Value inputs are not served, so setInputValue returns 0 without reading the null data.
    EXPECT_EQ (p.setInputValue (2, nullptr, 10), 0);

    for (uint32_t handle : { 0u, 1u, 12345u })
    {
        // Starts non-zero so the test sees getStringForHandle write 0 for every handle, known or
        // not.
        size_t length = 99;
        EXPECT_STREQ (p.getStringForHandle (handle, length), "");
        EXPECT_EQ (length, 0u);
    }
}

TEST_F (PerformerSlots, ANewPerformerProcessesOneFrameABlock)
{
    // Until setBlockSize is called, a performer runs single-frame blocks, so only the first of the
    // two copied frames holds output.
    EXPECT_EQ (stateOf (performer).blockSize, 1u);
    EXPECT_EQ (p.advance(), 0);

    float out[4] = { 9, 9, 9, 9 };
    EXPECT_EQ (p.copyOutputFrames (10, out, 2), 0);
    EXPECT_NE (out[0], 0.0f);    // noise in the first frame
    EXPECT_EQ (out[2], 0.0f);    // and nothing in the second
    // Two generator steps per frame, one for each channel, move the seed to this value.
    EXPECT_EQ (stateOf (performer).state.noiseState, 2055616511u);
}

TEST_F (PerformerSlots, UnservedHandlesThrowOrDoNothingAndChangeNoState)
{
    float frames[8] = { 1, 1, 1, 1, 1, 1, 1, 1 }, value = 12.0f;
    p.setBlockSize (4);
    p.setInputFrames (1, frames, 4);
    p.advance();
    // The snapshot is taken after a real block, so the checks compare against live state rather
    // than the initial state.
    auto before = bytesOf (stateOf (performer));

    // Events sent to the stream input or to the output are ignored and return 0, as is input
    // framing on the output handle.
    EXPECT_EQ (p.addInputEvent (1, 0, &value), 0);
    EXPECT_EQ (p.addInputEvent (10, 0, &value), 0);
    EXPECT_EQ (p.setInputFrames (10, frames, 4), 0);

    // Reading from the wrong kind of endpoint throws with the handle in the message. frames[0]
    // staying 1 shows the throwing copy wrote nothing first.
    EXPECT_EQ (errorFrom ([&] { p.copyOutputFrames (1, frames, 4); }), "Unknown stream endpointHandle:1");
    EXPECT_EQ (errorFrom ([&] { p.copyOutputFrames (4294967295u, frames, 4); }), "Unknown stream endpointHandle:4294967295");
    EXPECT_EQ (errorFrom ([&] { p.copyOutputValue (4, frames); }), "Unknown value endpointHandle:4");
    EXPECT_EQ (errorFrom ([&] { p.iterateOutputEvents (10, nullptr, nullptr); }), "Unknown event endpointHandle:10");

    EXPECT_EQ (bytesOf (stateOf (performer)), before);
    EXPECT_EQ (frames[0], 1.0f);
}

TEST_F (PerformerSlots, ResetRestartsTheSignalButKeepsBlockSizeAndBuffers)
{
    float frames[16] = {}, drive = 20.0f;
    std::fill (std::begin (frames), std::end (frames), 0.5f);
    // A 20 dB drive event before the block lets the checks below show that reset returns driveGain
    // to its raw start value of 2.
    p.addInputEvent (2, 0, &drive);
    p.setBlockSize (8);
    p.setInputFrames (1, frames, 8);
    p.advance();

    auto& s = stateOf (performer);
    // Copy of the output buffer taken before reset and compared byte for byte afterwards.
    auto output = s.state.outputBuffer;
    EXPECT_EQ (p.reset(), 0);

    EXPECT_EQ (s.state.driveGain, 2.0f);
    EXPECT_EQ (s.state.noiseState, 123456789u);
    EXPECT_EQ (s.state.sessionID, s.sessionID);
    EXPECT_EQ (s.state.frequency, 44100.0);
    EXPECT_EQ (s.blockSize, 8u);
    EXPECT_EQ (s.state.inputBuffer[7].left, 0.5f);
    // Reset keeps the block size, the last input frames and the output buffer, while the signal
    // state returns to its start.
    EXPECT_EQ (std::memcmp (&output, &s.state.outputBuffer, sizeof (output)), 0);
}

TEST_F (PerformerSlots, OversizedBlocksStayWithinTheBuffers)
{
    std::vector<float> in (2 * 600, 0.5f), out (2 * 600, 7.0f);
    // A block size above 512 is clamped to 512. Input and output calls given 600 frames must stay
    // within the buffers.
    p.setBlockSize (600);
    EXPECT_EQ (stateOf (performer).blockSize, 512u);
    p.setInputFrames (1, in.data(), 600);
    p.advance();
    p.copyOutputFrames (10, out.data(), 600);

    // The last processed frame, 511, has output. Every later frame was pre-filled with 7 and must
    // come back as 0.
    EXPECT_NE (out[2 * 511], 0.0f);
    for (size_t i = 2 * 512; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f);
}

TEST_F (PerformerSlots, BlocksAllocateNothing)
{
    std::vector<float> in (2 * 512), out (2 * 512);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * static_cast<float> (i % 13) - 1.0f;

    // The scope counts heap allocations made while it exists, so the vectors above are created
    // before it.
    murk::test::AllocationScope scope;

    for (uint32_t block = 0; block < 200; ++block)
    {
        // Stepping by 97 modulo 512 spreads the block sizes over the range: block 0 gives 1, block
        // 1 gives 98, and block 6 gives 1 + 582 % 512 = 71.
        auto n = 1 + (block * 97) % 512;
        float value = static_cast<float> (block % 11);

        p.setBlockSize (n);
        p.setInputFrames (1, in.data(), n);
        // Every parameter handle, 2 to 9, gets an event in each block, so event handling is inside
        // the count too.
        for (cmaj::EndpointHandle handle = 2; handle <= 9; ++handle)
            p.addInputEvent (handle, 0, &value);
        p.advance();
        p.copyOutputFrames (10, out.data(), n);
    }

    // reset also runs under the scope, so it must not allocate either.
    p.reset();
    EXPECT_EQ (scope.allocations(), 0u);
}

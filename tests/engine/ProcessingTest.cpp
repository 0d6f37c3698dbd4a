/*
 * Tests the Murk processor directly, without the engine wrapper: events, input framing, block
 * runs, output copying, initialise and the wow and flutter delay. The Processing fixture owns one
 * heap-allocated Murk, initialised with session 1 at 44100 Hz before each test. Its process helper
 * calls setInputFrames, run and copyOutputFrames in that order for each block. Several tests
 * compare raw byte snapshots to show that a refused or ignored call left the object untouched.
 */
#include "engine/Murk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace performer;

namespace
{
    /// The object's bytes, padding included, to show that a call changed nothing.
    std::vector<unsigned char> bytesOf (const Murk& murk)
    {
        std::vector<unsigned char> bytes (sizeof (Murk));
        std::memcpy (bytes.data(), &murk, sizeof (Murk));
        return bytes;
    }

    struct Processing : public ::testing::Test
    {
        void SetUp() override
        {
            // Tests that need another rate or session call initialise again on top of this state.
            murk->initialise (1, 44100.0);
        }

        void send (cmaj::EndpointHandle handle, float value)
        {
            murk->addEvent (handle, &value);
        }

        /// Runs interleaved stereo input through in blocks of `blockSize` and returns the output.
        std::vector<float> process (const std::vector<float>& input, uint32_t blockSize = 512)
        {
            std::vector<float> output (input.size());

            // Frames count per channel, so the interleaved buffer holds twice as many floats. The
            // last block takes whatever is left: 600 frames at the default size run as 512, then
            // 88.
            for (size_t frame = 0; frame < input.size() / 2; frame += blockSize)
            {
                auto n = static_cast<uint32_t> (std::min<size_t> (blockSize, input.size() / 2 - frame));
                // The frame count and the block length are both n, so no part of the block is
                // padded with silence.
                murk->setInputFrames (endpoints::audioIn, input.data() + frame * 2, n, n);
                murk->run (n);
                // Copying also clears the copied frames in the output buffer, as
                // CopiedOutputFramesAreZeroedAndTheRestKept checks.
                murk->copyOutputFrames (endpoints::audioOut, output.data() + frame * 2, n);
            }

            return output;
        }

        std::unique_ptr<Murk> murk = std::make_unique<Murk>();
    };
}

TEST_F (Processing, FirstFrameNoiseComesFromTheFirstTwoGeneratorSteps)
{
    send (endpoints::tone, 1.0e30f);   // the filter passes the noise pair through unchanged

    // A single stereo frame of silence, so the output is the noise pair alone.
    auto out = process (std::vector<float> (2, 0.0f));

    EXPECT_FLOAT_EQ (out[0], -0.0026145412f);
    EXPECT_FLOAT_EQ (out[1], -0.00042779089f);
    EXPECT_EQ (murk->noiseState, 2055616511u);   // 123456789 advanced twice
}

TEST_F (Processing, SilenceWithoutNoiseIsExactlyZero)
{
    send (endpoints::noise, 0.0f);

    // With noise off and silent input, every stage sees only zeros. Each of the 5000 samples, run
    // in blocks of 100, must be exactly 0.
    for (auto sample : process (std::vector<float> (2 * 5000, 0.0f), 100))
        ASSERT_EQ (sample, 0.0f);
}

TEST_F (Processing, WithoutWowAndFlutterTheDelayIsExactly200Frames)
{
    send (endpoints::wowDepth, 0.0f);
    send (endpoints::flutterDepth, 0.0f);
    // Values run from 0.001 to 0.097 and are never zero for frame 0 onwards. A zero output before
    // frame 200 can therefore only come from the cleared ring.
    auto signal = [] (int frame) { return frame < 0 ? 0.0f : 0.001f * static_cast<float> (frame % 97 + 1); };

    // The constants are taken once and reused for every frame.
    auto constants = murk->getFrameConstants();

    for (int i = 0; i < 5000; ++i)
    {
        float left, right;
        murk->WowFlutterDelay (murk->delay, constants, signal (i), -0.5f * signal (i), left, right);

        // With both depths zero the delay is exactly 200 frames: frame 250 returns the input of
        // frame 50, and frames 0 to 199 return 0.
        ASSERT_EQ (left, signal (i - 200)) << "frame " << i;
        ASSERT_EQ (right, -0.5f * signal (i - 200)) << "frame " << i;
    }
}

TEST_F (Processing, InitialiseAcceptsUpTo192kHzAndLeavesStateAloneOnRefusal)
{
    // 192000 Hz is the highest accepted rate.
    EXPECT_NO_THROW (murk->initialise (3, 192000.0));
    EXPECT_EQ (murk->frequency, 192000.0);

    send (endpoints::drive, 12.0f);
    // The drive event first makes the state differ from a plain initialise. A refused call that
    // reset anything would then show in the bytes.
    auto before = bytesOf (*murk);

    try
    {
        murk->initialise (4, 192000.5);
        FAIL() << "192000.5 Hz was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "frequency out of range");
    }

    // The refusal leaves every byte as it was, including the earlier drive change.
    EXPECT_EQ (bytesOf (*murk), before);
}

TEST_F (Processing, InitialiseRestoresTheRawStartingValues)
{
    // Running 300 frames of signal first moves the ring, filter and noise state away from their
    // starting values.
    process (std::vector<float> (2 * 300, 0.5f));
    send (endpoints::drive, 20.0f);
    send (endpoints::tone, 100.0f);
    murk->initialise (9, 48000.0);

    EXPECT_EQ (murk->sessionID, 9);
    EXPECT_EQ (murk->frequency, 48000.0);
    EXPECT_EQ (murk->driveGain, 2.0f);     // the raw value, not the 6 dB default
    EXPECT_EQ (murk->outputGain, 1.0f);
    EXPECT_EQ (murk->toneCutoff, 8000.0f);
    EXPECT_EQ (murk->noiseAmount, 0.2f);
    EXPECT_EQ (murk->noiseState, 123456789u);
    EXPECT_EQ (murk->delay.writeIndex, 0);
    EXPECT_EQ (murk->delay.wowPhase, 0.0f);
    EXPECT_EQ (murk->delay.wowRate, 2.0f);
    EXPECT_EQ (murk->delay.flutterDepth, 0.15f);
    EXPECT_EQ (murk->toneStateLeft, 0.0f);

    // Every ring frame is cleared, not only those written by the 300 frames.
    for (auto& frame : murk->delay.ring)
        ASSERT_TRUE (frame.left == 0.0f && frame.right == 0.0f);
}

TEST_F (Processing, EventsSetTheirFieldsUnclamped)
{
    // field returns a reference to the member that the handle sets. The rows run in order on one
    // object, and each checks only its own field.
    struct Case { cmaj::EndpointHandle handle; float value; const float& (*field) (const Murk&); float expected; };

    // Drive and output gain take decibels: 6 dB gives 10^(6 × 0.05) ≈ 1.995, and 40 dB gives 100,
    // beyond the annotated maximum of 6. Every other handle stores its value as given, in range or
    // not.
    const Case cases[] =
    {
        { endpoints::drive,        6.0f,   [] (const Murk& m) -> const float& { return m.driveGain; },          1.9952624f },
        { endpoints::drive,        0.0f,   [] (const Murk& m) -> const float& { return m.driveGain; },          1.0f },
        { endpoints::drive,        24.0f,  [] (const Murk& m) -> const float& { return m.driveGain; },          15.848933f },
        { endpoints::outGain,      -24.0f, [] (const Murk& m) -> const float& { return m.outputGain; },         0.063095726f },
        { endpoints::outGain,      40.0f,  [] (const Murk& m) -> const float& { return m.outputGain; },         100.0f },
        { endpoints::wowRate,      7.5f,   [] (const Murk& m) -> const float& { return m.delay.wowRate; },      7.5f },
        { endpoints::wowDepth,     -2.0f,  [] (const Murk& m) -> const float& { return m.delay.wowDepth; },     -2.0f },
        { endpoints::flutterRate,  60.0f,  [] (const Murk& m) -> const float& { return m.delay.flutterRate; },  60.0f },
        { endpoints::flutterDepth, 0.5f,   [] (const Murk& m) -> const float& { return m.delay.flutterDepth; }, 0.5f },
        { endpoints::noise,        3.0f,   [] (const Murk& m) -> const float& { return m.noiseAmount; },        3.0f },
        { endpoints::tone,         50.0f,  [] (const Murk& m) -> const float& { return m.toneCutoff; },         50.0f },
    };

    for (auto& c : cases)
    {
        send (c.handle, c.value);
        EXPECT_FLOAT_EQ (c.field (*murk), c.expected) << "handle " << c.handle << " value " << c.value;
    }
}

TEST_F (Processing, EventsForOtherHandlesChangeNothing)
{
    auto before = bytesOf (*murk);

    // Covers 0, the stream handles 1 and 10, and values past the table.
    for (cmaj::EndpointHandle handle : { 0u, 1u, 10u, 11u, 0xffffffffu })
        murk->addEvent (handle, nullptr);   // not even the data is read

    EXPECT_EQ (bytesOf (*murk), before);
}

TEST_F (Processing, ShortInputSilencesTheRestOfTheBlock)
{
    std::vector<float> loud (2 * 16, 0.9f), three (2 * 3, 0.25f);
    // All 16 frames are filled with 0.9, then only 3 frames are given for a block of 8. Frames 3
    // to 7 are zeroed, and frames from 8 on keep 0.9.
    murk->setInputFrames (endpoints::audioIn, loud.data(), 16, 16);
    murk->setInputFrames (endpoints::audioIn, three.data(), 3, 8);

    for (size_t i = 0; i < 16; ++i)
    {
        auto expected = i < 3 ? 0.25f : (i < 8 ? 0.0f : 0.9f);
        EXPECT_EQ (murk->inputBuffer[i].left, expected) << i;
        EXPECT_EQ (murk->inputBuffer[i].right, expected) << i;
    }

    // Another handle's frames are ignored
    murk->setInputFrames (endpoints::audioOut, loud.data(), 16, 16);
    EXPECT_EQ (murk->inputBuffer[0].left, 0.25f);
}

TEST_F (Processing, CopiedOutputFramesAreZeroedAndTheRestKept)
{
    process (std::vector<float> (2 * 8, 0.5f), 8);   // copies all eight out
    for (auto& frame : murk->outputBuffer)
        ASSERT_TRUE (frame.left == 0.0f && frame.right == 0.0f);

    std::vector<float> input (2 * 8, 0.5f), first (2 * 5, 7.0f);
    murk->setInputFrames (endpoints::audioIn, input.data(), 8, 8);
    murk->run (8);
    EXPECT_EQ (murk->frameIndex, 0);   // back at the start between blocks
    // The sixth frame is kept aside to show that a 5-frame copy leaves it in place.
    auto sixth = murk->outputBuffer[5];
    murk->copyOutputFrames (endpoints::audioOut, first.data(), 5);

    EXPECT_NE (first[0], 7.0f);
    EXPECT_EQ (murk->outputBuffer[4].left, 0.0f);
    EXPECT_EQ (murk->outputBuffer[5].left, sixth.left);
    EXPECT_NE (sixth.left, 0.0f);
}

TEST_F (Processing, AbsurdParameterValuesStillGiveFiniteOutputPromptly)
{
    const float nan = std::nanf (""), inf = INFINITY;

    struct Case { cmaj::EndpointHandle handle; float value; };
    // NaN, infinite and huge rates and depths; every output sample must still be finite.
    const Case cases[] = { { endpoints::wowDepth, nan }, { endpoints::wowDepth, inf }, { endpoints::wowDepth, 1.0e30f },
                           { endpoints::flutterDepth, -1.0e35f }, { endpoints::wowRate, inf }, { endpoints::flutterRate, nan } };

    std::vector<float> input (2 * 2048);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.01f * static_cast<float> (i));

    for (auto& c : cases)
    {
        // Re-initialising for each case keeps one absurd value from carrying into the next.
        murk->initialise (1, 44100.0);
        send (c.handle, c.value);

        for (auto sample : process (input))
            ASSERT_TRUE (std::isfinite (sample)) << "handle " << c.handle << " value " << c.value;
    }
}

// The engine works some per-frame values out once per block and runs its blocks stage by stage.
// This runs it, and its own frame-by-frame processFrame(), against a literal frame-by-frame
// formulation that recomputes everything every frame, and demands identical bits.

#include "engine/Murk.h"
#include "engine/MurkEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <cstring>
#include <math.h>
#include <string>
#include <vector>

namespace
{
    // Every value, including the delay time and the filter coefficient, is recomputed from the raw
    // parameters on each frame. Because the comparison is on bits, the order of float operations
    // here is part of the expected result.
    struct LiteralMurk
    {
        explicit LiteralMurk (double rate) : frequency (rate) {}

        void addEvent (uint32_t handle, float v)
        {
            switch (handle)
            {
                // Decibel parameters become gains as 10^(v × 0.05), so 6 gives about 1.995 and 0
                // gives 1. Handles 4 to 9 store the value unchanged, and any other handle is
                // ignored.
                case 2: driveGain = powf (10.0f, v * 0.05f); break;
                case 3: outputGain = powf (10.0f, v * 0.05f); break;
                case 4: wowRate = v; break;
                case 5: wowDepth = v; break;
                case 6: flutterRate = v; break;
                case 7: flutterDepth = v; break;
                case 8: noiseAmount = v; break;
                case 9: toneCutoff = v; break;
                default: break;
            }
        }

        void processFrame (float inL, float inR, float& outL, float& outR)
        {
            // Saturation and output gain come first, then the delay, then noise and the filter.
            float sL = tanhf (inL * driveGain) * outputGain;
            float sR = tanhf (inR * driveGain) * outputGain;

            float dL, dR;
            wowFlutterDelay (sL, sR, dL, dR);

            // Two generator steps per frame, the first for the left channel and the second for the
            // right. Only the second is kept as the next seed.
            uint32_t x1 = noise * 196314165u + 907633515u;
            uint32_t x2 = x1 * 196314165u + 907633515u;
            noise = x2;
            // The top 24 bits of each step are scaled and offset, then multiplied by noiseAmount
            // and 0.05, so noiseAmount 0 adds no noise.
            float nL = ((float) (x1 >> 8) * 1.1920929e-7f - 1.0f) * noiseAmount * 0.05f;
            float nR = ((float) (x2 >> 8) * 1.1920929e-7f - 1.0f) * noiseAmount * 0.05f;

            // a falls as the cutoff rises relative to the rate. At a very large cutoff, a reaches
            // 0 and each channel simply takes its new input.
            float inv = (float) (1.0 / frequency);
            float a = expf (inv * (toneCutoff * -6.2831855f));
            float oneMinusA = 1.0f - a;

            float xL = nL + dL;
            // One-pole low-pass for each channel: each frame moves the state by (1 − a) of the gap
            // to the new input.
            toneL = (xL - toneL) * oneMinusA + toneL;
            float xR = nR + dR;
            toneR = (xR - toneR) * oneMinusA + toneR;

            outL = toneL;
            outR = toneR;
        }

        void wowFlutterDelay (float sL, float sR, float& dL, float& dR)
        {
            float inv = (float) (1.0 / frequency);

            // Each phase advances by rate / frequency per frame and wraps by a single subtraction
            // of 1 once it passes 1.
            wowPhase = inv * wowRate + wowPhase;
            if (wowPhase > 1.0f) wowPhase = wowPhase - 1.0f;
            flutterPhase = inv * flutterRate + flutterPhase;
            if (flutterPhase > 1.0f) flutterPhase = flutterPhase - 1.0f;

            float sw = sinf ((wowPhase + wowPhase) * 3.1415927f);
            float sf = sinf ((flutterPhase + flutterPhase) * 3.1415927f);
            // The delay in frames is 200, plus wowDepth × 100 and flutterDepth × 10 scaled by the
            // two sines. With both depths 0 it is exactly 200.
            float D = (sw * wowDepth * 100.0f + 200.0f) + sf * flutterDepth * 10.0f;

            // The new frame is written before the read, so a delay under one frame interpolates
            // towards the frame just written.
            ringL[writeIndex & 4095] = sL;
            ringR[writeIndex & 4095] = sR;

            // The read position is wrapped into [0, 4096) one turn at a time. For example,
            // writeIndex 50 with D 200.5 gives −150.5, then 3945.5, which reads frames 3945 and
            // 3946 with frac 0.5.
            float p = (float) writeIndex - D;
            while (p < 0.0f) p = p + 4096.0f;
            while (p >= 4096.0f) p = p - 4096.0f;

            int i = (int) p;
            float frac = p - (float) i;
            // i1 wraps with %, so frame 4095 is followed by frame 0.
            int i0 = i & 4095, i1 = (i + 1) % 4096;

            // Linear interpolation between the two neighbouring ring frames, weighted by frac.
            dL = frac * ringL[i1] + (1.0f - frac) * ringL[i0];
            dR = frac * ringR[i1] + (1.0f - frac) * ringR[i0];

            if (++writeIndex == 4096) writeIndex = 0;
        }

        // The start values match those that Murk::initialise restores: drive gain 2 and output
        // gain 1 as raw gains, noise seed 123456789 and cutoff 8000.
        double frequency;
        float driveGain = 2.0f, outputGain = 1.0f;
        float ringL[4096] = {}, ringR[4096] = {};
        int writeIndex = 0;
        float wowPhase = 0, flutterPhase = 0;
        float wowRate = 2.0f, wowDepth = 0.3f, flutterRate = 15.0f, flutterDepth = 0.15f;
        float noiseAmount = 0.2f;
        uint32_t noise = 123456789u;
        float toneCutoff = 8000.0f, toneL = 0, toneR = 0;
    };

    // One parameter event, sent identically to the engine, the frame-by-frame Murk and the
    // reference.
    struct Change { uint32_t handle; float value; };

    /// Parameter changes, one set per block in turn: ordinary settings, extremes of the ranges,
    /// and values far outside them (depths large enough to sweep the read position over many
    /// turns of the ring).
    const std::vector<std::vector<Change>> changesPerBlock =
    {
        { { 2, 6.0f }, { 3, 0.0f }, { 4, 2.0f }, { 5, 0.3f }, { 6, 15.0f }, { 7, 0.15f }, { 8, 0.2f }, { 9, 8000.0f } },
        {},
        { { 9, 400.0f } },
        { { 2, 24.0f }, { 5, 1.0f }, { 7, 1.0f } },
        {},
        { { 4, 5.0f }, { 6, 50.0f }, { 9, 20000.0f } },
        { { 3, -24.0f }, { 8, 1.0f } },
        {},
        { { 4, 0.1f }, { 6, 5.0f }, { 2, 0.0f }, { 5, 0.0f }, { 7, 0.0f } },
        { { 9, 1234.5f }, { 8, 0.0f } },
        { { 5, 50000.0f }, { 4, 3.0f } },
        { { 7, -3000.0f }, { 5, 0.6f } },
        { { 4, 400.0f }, { 6, 7000.0f }, { 9, 90000.0f }, { 3, 6.0f } },
        {},
    };

    // These sizes cycle independently of the 14 change sets, so sizes from 1 to 512 meet different
    // parameter changes on each pass.
    const uint32_t blockSizes[] = { 512, 1, 37, 300, 512, 128, 5, 511, 64, 2 };

    // Deterministic stereo signal: two sines at level 0.4, raised to 1.5 in every third stretch of
    // 4000 frames. A small hiss from the generator is added, below about 0.0084.
    std::vector<float> testSignal (size_t numFrames)
    {
        std::vector<float> signal (numFrames * 2);
        uint32_t seed = 42;

        for (size_t i = 0; i < numFrames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            auto t = static_cast<float> (i);
            auto level = (i / 4000) % 3 == 2 ? 1.5f : 0.4f;
            auto hiss = static_cast<float> (seed >> 9) * 1.0e-9f;
            signal[i * 2]     = level * sinf (t * 0.0313f) + hiss;
            signal[i * 2 + 1] = level * sinf (t * 0.0071f + 1.0f) - 0.5f * hiss;
        }

        return signal;
    }
}

TEST (ReferenceProcessing, BlockRunAndProcessFrameMatchTheLiteralFormulationBitForBit)
{
    constexpr size_t numFrames = 60000;
    auto input = testSignal (numFrames);

    // The rates include the 192000 limit and the small accepted rate 1.5, where the phase steps
    // per frame become large.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 1.5 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));

        auto engine = performer::createEngine();
        // std::to_string writes six decimals, such as 44100.000000, which parse back to the same
        // double.
        engine.engine->setBuildSettings (("{\"frequency\": " + std::to_string (rate) + "}").c_str());
        auto performer = choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer());

        auto reference = std::make_unique<LiteralMurk> (rate);
        auto frameByFrame = std::make_unique<performer::Murk>();
        frameByFrame->initialise (1, rate);
        std::vector<float> engineOutput (input.size()), referenceOutput (input.size()), frameByFrameOutput (input.size());

        size_t frame = 0;

        for (size_t block = 0; frame < numFrames; ++block)
        {
            // The last block is cut to the frames left over.
            auto n = static_cast<uint32_t> (std::min<size_t> (blockSizes[block % std::size (blockSizes)], numFrames - frame));

            for (auto& change : changesPerBlock[block % changesPerBlock.size()])
            {
                // Each change reaches all three formulations before the block, so they all run it
                // with the same parameters.
                performer->addInputEvent (change.handle, 0, &change.value);
                frameByFrame->addEvent (change.handle, &change.value);
                reference->addEvent (change.handle, change.value);
            }

            performer->setBlockSize (n);
            performer->setInputFrames (1, input.data() + frame * 2, n);
            performer->advance();
            performer->copyOutputFrames (10, engineOutput.data() + frame * 2, n);

            // Taken after this block's events and reused for all of its frames.
            auto constants = frameByFrame->getFrameConstants();

            for (uint32_t i = 0; i < n; ++i, ++frame)
            {
                reference->processFrame (input[frame * 2], input[frame * 2 + 1], referenceOutput[frame * 2], referenceOutput[frame * 2 + 1]);

                // The outputs start at 0 and are filled in by processFrame.
                performer::Murk::FrameRecord record { input[frame * 2], input[frame * 2 + 1], 0.0f, 0.0f };
                frameByFrame->processFrame (record, constants);
                frameByFrameOutput[frame * 2] = record.outLeft;
                frameByFrameOutput[frame * 2 + 1] = record.outRight;
            }
        }

        for (size_t i = 0; i < input.size(); ++i)
        {
            // Comparing bit patterns rather than float values also tells 0 from −0, and lets NaNs
            // match only when their bits are identical.
            ASSERT_EQ (std::bit_cast<uint32_t> (engineOutput[i]), std::bit_cast<uint32_t> (referenceOutput[i]))
                << "block run, sample " << i << ": " << engineOutput[i] << " vs " << referenceOutput[i];
            ASSERT_EQ (std::bit_cast<uint32_t> (frameByFrameOutput[i]), std::bit_cast<uint32_t> (referenceOutput[i]))
                << "processFrame, sample " << i << ": " << frameByFrameOutput[i] << " vs " << referenceOutput[i];
        }
    }
}

#include "engine/Murk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <math.h>
#include <stdexcept>

namespace performer
{

namespace
{
    constexpr float pi = 3.1415927f;
    constexpr float minusTwoPi = -6.2831855f;
    constexpr float decibelsToExponent = 0.05f;
    constexpr float noiseScale = 0.05f;
    constexpr uint32_t noiseMultiplier = 196314165u;
    constexpr uint32_t noiseIncrement = 907633515u;
    constexpr uint32_t initialNoiseState = 123456789u;

    float decibelsToGain (float decibels) noexcept
    {
        return powf (10.0f, decibels * decibelsToExponent);
    }

    /// Advances an oscillator phase by one frame, wrapping once past a whole cycle.
    float advancePhase (float phase, float increment) noexcept
    {
        phase = increment + phase;
        return phase > 1.0f ? phase - 1.0f : phase;
    }

    /// Brings a read position into [0, ringSize) by whole ring lengths. Far outside the ring (or not
    /// a number, both only after absurd depth values) stepping would take too long or never end;
    /// there the exact remainder gives the very result that stepping would.
    float wrapReadPosition (float position) noexcept
    {
        constexpr auto ringLength = static_cast<float> (Murk::DelayState::ringSize);
        constexpr float steppingLimit = 1048576.0f;

        if (! (position > -steppingLimit && position < steppingLimit))
            position = std::isfinite (position) ? std::fmod (position, ringLength) + 0.0f : 0.0f;

        while (position < 0.0f)
            position += ringLength;

        while (position >= ringLength)
            position -= ringLength;

        return position;
    }

    /// A white noise sample in [-1, 1) from the upper 24 bits of a generator state.
    float noiseSample (uint32_t state) noexcept
    {
        return static_cast<float> (state >> 8) * 0x1p-23f - 1.0f;
    }

    // The steps of one frame. processFrame() and WowFlutterDelay() run them one after the other on
    // the structure's fields; the block run runs each over the whole block in turn, with the state
    // in locals. Either way every frame goes through the same operations on the same values.
    // They are always inlined, so that the block run's loops keep their state in registers.

    /// Saturation, scaled by the output gain before the delay line (the noise isn't scaled by it).
    [[gnu::always_inline]] inline Murk::StereoFrame saturate (float inLeft, float inRight, float driveGain, float outputGain) noexcept
    {
        return { tanhf (inLeft * driveGain) * outputGain, tanhf (inRight * driveGain) * outputGain };
    }

    /// The two oscillators' sines for one frame.
    struct Sweep
    {
        float wow, flutter;
    };

    /// Steps both oscillators by one frame and gives their sines at the new phases.
    [[gnu::always_inline]] inline Sweep stepOscillators (Murk::DelayState& state, float inverseRate) noexcept
    {
        state.wowPhase = advancePhase (state.wowPhase, inverseRate * state.wowRate);
        state.flutterPhase = advancePhase (state.flutterPhase, inverseRate * state.flutterRate);

        return { sinf ((state.wowPhase + state.wowPhase) * pi),
                 sinf ((state.flutterPhase + state.flutterPhase) * pi) };
    }

    /// Stores a frame in the ring and reads the frame the sweep asks for, 90 to 310 frames back for
    /// depths between 0 and 1, then moves the write index on.
    [[gnu::always_inline]] inline Murk::StereoFrame writeAndReadRing (Murk::StereoFrame* ring, int32_t& writeIndex,
                                                                      float wowDepth, float flutterDepth,
                                                                      Sweep sweep, Murk::StereoFrame input) noexcept
    {
        constexpr auto ringSize = Murk::DelayState::ringSize;
        constexpr auto ringMask = Murk::DelayState::ringMask;

        auto lengthInFrames = (sweep.wow * wowDepth * 100.0f + 200.0f) + sweep.flutter * flutterDepth * 10.0f;

        // The write comes before the read
        ring[writeIndex & ringMask] = input;

        auto position = wrapReadPosition (static_cast<float> (writeIndex) - lengthInFrames);
        auto index = static_cast<int32_t> (position);
        auto fraction = position - static_cast<float> (index);
        auto earlier = ring[index & ringMask];
        auto later = ring[(index + 1) & ringMask];

        if (++writeIndex == ringSize)
            writeIndex = 0;

        return { fraction * later.left  + (1.0f - fraction) * earlier.left,
                 fraction * later.right + (1.0f - fraction) * earlier.right };
    }

    /// Two generator steps per frame, whatever the noise amount: left from the first, right from
    /// the second.
    [[gnu::always_inline]] inline Murk::StereoFrame nextNoise (uint32_t& generator, float amount) noexcept
    {
        auto firstStep = generator * noiseMultiplier + noiseIncrement;
        auto secondStep = firstStep * noiseMultiplier + noiseIncrement;
        generator = secondStep;

        return { noiseSample (firstStep) * amount * noiseScale, noiseSample (secondStep) * amount * noiseScale };
    }

    /// The one-pole tone filter on one channel: the new state is the output.
    [[gnu::always_inline]] inline float filterTone (float& state, float noise, float delayed, float toneMix) noexcept
    {
        state = ((noise + delayed) - state) * toneMix + state;
        return state;
    }
}

void Murk::initialise (int32_t newSessionID, double newFrequency)
{
    if (newFrequency > maxFrequency)
        throw std::runtime_error ("frequency out of range");

    sessionID = newSessionID;
    frequency = newFrequency;

    frameIndex = 0;
    driveGain = 2.0f;
    outputGain = 1.0f;

    delay.ring.fill ({});
    delay.writeIndex = 0;
    delay.wowPhase = 0.0f;
    delay.flutterPhase = 0.0f;
    delay.wowRate = 2.0f;
    delay.wowDepth = 0.3f;
    delay.flutterRate = 15.0f;
    delay.flutterDepth = 0.15f;

    noiseAmount = 0.2f;
    noiseState = initialNoiseState;
    toneCutoff = 8000.0f;
    toneStateLeft = 0.0f;
    toneStateRight = 0.0f;
}

void Murk::addEvent (cmaj::EndpointHandle handle, const void* eventData) noexcept
{
    if (handle < endpoints::drive || handle > endpoints::tone)
        return;

    float value;
    std::memcpy (&value, eventData, sizeof (value));

    switch (handle)
    {
        case endpoints::drive:         driveGain = decibelsToGain (value); break;
        case endpoints::outGain:       outputGain = decibelsToGain (value); break;
        case endpoints::wowRate:       delay.wowRate = value; break;
        case endpoints::wowDepth:      delay.wowDepth = value; break;
        case endpoints::flutterRate:   delay.flutterRate = value; break;
        case endpoints::flutterDepth:  delay.flutterDepth = value; break;
        case endpoints::noise:         noiseAmount = value; break;
        case endpoints::tone:          toneCutoff = value; break;
        default: break;
    }
}

void Murk::setInputFrames (cmaj::EndpointHandle handle, const void* frames, uint32_t numFrames, uint32_t blockSize) noexcept
{
    if (handle != endpoints::audioIn)
        return;

    numFrames = std::min (numFrames, maxFramesPerBlock);
    blockSize = std::min (blockSize, maxFramesPerBlock);

    if (numFrames != 0)
        std::memcpy (inputBuffer.data(), frames, numFrames * sizeof (StereoFrame));

    if (blockSize > numFrames)
        std::fill (inputBuffer.begin() + numFrames, inputBuffer.begin() + blockSize, StereoFrame {});
}

void Murk::run (uint32_t blockSize) noexcept
{
    auto end = std::min (blockSize, maxFramesPerBlock);
    auto start = std::min (static_cast<uint32_t> (frameIndex), end);

    // Frames before the frame index aren't processed in this block
    std::fill (outputBuffer.begin(), outputBuffer.begin() + start, StereoFrame {});

    // Events only arrive between blocks, so rate and cutoff hold for the whole block
    auto constants = getFrameConstants();

    // Stage by stage over the block, in the output buffer. Frame by frame, the next frame's chain of
    // oscillator, delay and filter would wait for this frame's library calls; in runs of their own
    // the calls overlap, and the rest of the arithmetic keeps its state in registers.
    auto* frames = outputBuffer.data();
    auto drive = driveGain, gain = outputGain;   // in locals: the buffer's stores can't touch them

    for (auto i = start; i < end; ++i)
        frames[i] = saturate (inputBuffer[i].left, inputBuffer[i].right, drive, gain);

    std::array<Sweep, maxFramesPerBlock> sweeps;

    for (auto i = start; i < end; ++i)
        sweeps[i] = stepOscillators (delay, constants.inverseRate);

    auto* ring = delay.ring.data();
    auto writeIndex = delay.writeIndex;
    auto wowDepth = delay.wowDepth, flutterDepth = delay.flutterDepth;
    auto generator = noiseState;
    auto amount = noiseAmount;
    auto left = toneStateLeft, right = toneStateRight;

    for (auto i = start; i < end; ++i)
    {
        auto delayed = writeAndReadRing (ring, writeIndex, wowDepth, flutterDepth, sweeps[i], frames[i]);
        auto noise = nextNoise (generator, amount);
        frames[i] = { filterTone (left, noise.left, delayed.left, constants.toneMix),
                      filterTone (right, noise.right, delayed.right, constants.toneMix) };
    }

    delay.writeIndex = writeIndex;
    noiseState = generator;
    toneStateLeft = left;
    toneStateRight = right;
    frameIndex = 0;
}

void Murk::copyOutputFrames (cmaj::EndpointHandle handle, void* destination, uint32_t numFrames)
{
    if (handle != endpoints::audioOut)
        throwStreamHandleError (handle);

    auto numFromBuffer = std::min (numFrames, maxFramesPerBlock);
    auto* out = static_cast<StereoFrame*> (destination);

    if (numFromBuffer != 0)
        std::memcpy (out, outputBuffer.data(), numFromBuffer * sizeof (StereoFrame));

    std::memset (outputBuffer.data(), 0, numFromBuffer * sizeof (StereoFrame));
    std::fill (out + numFromBuffer, out + numFrames, StereoFrame {});
}

Murk::FrameConstants Murk::getFrameConstants() const noexcept
{
    auto inverseRate = static_cast<float> (1.0 / frequency);
    auto a = expf (inverseRate * (toneCutoff * minusTwoPi));
    return { inverseRate, 1.0f - a };
}

void Murk::processFrame (FrameRecord& frame, const FrameConstants& constants) noexcept
{
    auto saturated = saturate (frame.inLeft, frame.inRight, driveGain, outputGain);

    float delayedLeft, delayedRight;
    WowFlutterDelay (delay, constants, saturated.left, saturated.right, delayedLeft, delayedRight);

    auto noise = nextNoise (noiseState, noiseAmount);

    frame.outLeft  = filterTone (toneStateLeft,  noise.left,  delayedLeft,  constants.toneMix);
    frame.outRight = filterTone (toneStateRight, noise.right, delayedRight, constants.toneMix);
}

void Murk::WowFlutterDelay (DelayState& state, const FrameConstants& constants,
                            float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    auto sweep = stepOscillators (state, constants.inverseRate);
    auto delayed = writeAndReadRing (state.ring.data(), state.writeIndex, state.wowDepth, state.flutterDepth, sweep, { inLeft, inRight });
    outLeft = delayed.left;
    outRight = delayed.right;
}

} // namespace performer

#include "Murk.h"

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
    auto numFrames = static_cast<int32_t> (std::min (blockSize, maxFramesPerBlock));
    std::fill (outputBuffer.begin(), outputBuffer.begin() + numFrames, StereoFrame {});

    // Events only arrive between blocks, so rate and cutoff hold for the whole block
    auto constants = getFrameConstants();

    for (; frameIndex < numFrames; ++frameIndex)
    {
        auto& input = inputBuffer[static_cast<size_t> (frameIndex)];
        FrameRecord frame { input.left, input.right, 0.0f, 0.0f };
        processFrame (frame, constants);
        outputBuffer[static_cast<size_t> (frameIndex)] = { frame.outLeft, frame.outRight };
    }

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

    std::fill (outputBuffer.begin(), outputBuffer.begin() + numFromBuffer, StereoFrame {});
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
    // Saturation, scaled by the output gain before the delay line (the noise isn't scaled by it)
    auto saturatedLeft  = tanhf (frame.inLeft  * driveGain) * outputGain;
    auto saturatedRight = tanhf (frame.inRight * driveGain) * outputGain;

    float delayedLeft, delayedRight;
    WowFlutterDelay (delay, constants, saturatedLeft, saturatedRight, delayedLeft, delayedRight);

    // Two generator steps per frame, whatever the noise amount: left from the first, right from the second
    auto firstStep = noiseState * noiseMultiplier + noiseIncrement;
    auto secondStep = firstStep * noiseMultiplier + noiseIncrement;
    noiseState = secondStep;

    auto noiseLeft  = noiseSample (firstStep)  * noiseAmount * noiseScale;
    auto noiseRight = noiseSample (secondStep) * noiseAmount * noiseScale;

    // The one-pole tone filter
    toneStateLeft  = ((noiseLeft  + delayedLeft)  - toneStateLeft)  * constants.toneMix + toneStateLeft;
    toneStateRight = ((noiseRight + delayedRight) - toneStateRight) * constants.toneMix + toneStateRight;

    frame.outLeft = toneStateLeft;
    frame.outRight = toneStateRight;
}

void Murk::WowFlutterDelay (DelayState& state, const FrameConstants& constants,
                            float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    constexpr auto ringSize = DelayState::ringSize;
    constexpr auto ringMask = DelayState::ringMask;

    state.wowPhase = advancePhase (state.wowPhase, constants.inverseRate * state.wowRate);
    state.flutterPhase = advancePhase (state.flutterPhase, constants.inverseRate * state.flutterRate);

    auto wow = sinf ((state.wowPhase + state.wowPhase) * pi);
    auto flutter = sinf ((state.flutterPhase + state.flutterPhase) * pi);
    auto lengthInFrames = (wow * state.wowDepth * 100.0f + 200.0f) + flutter * state.flutterDepth * 10.0f;

    // The write comes before the read
    state.ring[static_cast<size_t> (state.writeIndex & ringMask)] = { inLeft, inRight };

    auto position = wrapReadPosition (static_cast<float> (state.writeIndex) - lengthInFrames);
    auto index = static_cast<int32_t> (position);
    auto fraction = position - static_cast<float> (index);
    auto& earlier = state.ring[static_cast<size_t> (index & ringMask)];
    auto& later = state.ring[static_cast<size_t> ((index + 1) & ringMask)];

    outLeft  = fraction * later.left  + (1.0f - fraction) * earlier.left;
    outRight = fraction * later.right + (1.0f - fraction) * earlier.right;

    if (++state.writeIndex == ringSize)
        state.writeIndex = 0;
}

} // namespace performer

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
        constexpr auto ringLength = static_cast<float> (Murk::WowFlutterDelay::ringSize);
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

    /// The delay line over a block (see WowFlutterDelay::process), handing each delayed frame to
    /// `next`, whose result replaces the frame. The line's state stays in registers meanwhile.
    template <typename Next>
    void runDelay (Murk::WowFlutterDelay& delay, Murk::StereoFrame* frames, const Murk::WowFlutterDelay::Sweep* sweeps,
                   uint32_t numFrames, Next&& next) noexcept
    {
        constexpr auto ringSize = Murk::WowFlutterDelay::ringSize;
        constexpr auto ringMask = Murk::WowFlutterDelay::ringMask;

        auto* history = delay.ring.data();
        auto index = delay.writeIndex;
        auto wowDepth = delay.wowDepth, flutterDepth = delay.flutterDepth;

        for (uint32_t i = 0; i < numFrames; ++i)
        {
            auto lengthInFrames = (sweeps[i].wow * wowDepth * 100.0f + 200.0f) + sweeps[i].flutter * flutterDepth * 10.0f;

            // The write comes before the read
            history[index & ringMask] = frames[i];

            auto position = wrapReadPosition (static_cast<float> (index) - lengthInFrames);
            auto readIndex = static_cast<int32_t> (position);
            auto fraction = position - static_cast<float> (readIndex);
            auto earlier = history[readIndex & ringMask];
            auto later = history[(readIndex + 1) & ringMask];

            frames[i] = next (Murk::StereoFrame { fraction * later.left  + (1.0f - fraction) * earlier.left,
                                                  fraction * later.right + (1.0f - fraction) * earlier.right });

            if (++index == ringSize)
                index = 0;
        }

        delay.writeIndex = index;
    }
}

void Murk::initialise (int32_t newSessionID, double newFrequency)
{
    if (newFrequency > maxFrequency)
        throw std::runtime_error ("frequency out of range");

    sessionID = newSessionID;
    frequency = newFrequency;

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

    if (numFrames != 0)
        std::memcpy (inputBuffer.data(), frames, numFrames * sizeof (StereoFrame));

    if (blockSize > numFrames)
        std::fill (inputBuffer.begin() + numFrames, inputBuffer.begin() + blockSize, StereoFrame {});
}

void Murk::run (uint32_t blockSize) noexcept
{
    // Stage by stage over the block, in the output buffer: every frame's operations see exactly
    // the values they would frame by frame, but the library calls come in runs of their own and
    // the rest of the arithmetic keeps its state in registers.
    auto constants = getFrameConstants();
    auto* frames = outputBuffer.data();

    for (uint32_t i = 0; i < blockSize; ++i)
        frames[i] = saturate (inputBuffer[i]);

    std::array<WowFlutterDelay::Sweep, maxFramesPerBlock> sweeps;
    delay.sweep (constants.inverseRate, sweeps.data(), blockSize);

    auto generator = noiseState;
    auto amount = noiseAmount;
    auto left = toneStateLeft, right = toneStateRight;

    runDelay (delay, frames, sweeps.data(), blockSize, [&] (StereoFrame delayed)
    {
        // Two generator steps per frame, whatever the noise amount: left from the first, right from the second
        auto firstStep = generator * noiseMultiplier + noiseIncrement;
        auto secondStep = firstStep * noiseMultiplier + noiseIncrement;
        generator = secondStep;

        auto noiseLeft  = noiseSample (firstStep)  * amount * noiseScale;
        auto noiseRight = noiseSample (secondStep) * amount * noiseScale;

        // The one-pole tone filter
        left  = ((noiseLeft  + delayed.left)  - left)  * constants.toneMix + left;
        right = ((noiseRight + delayed.right) - right) * constants.toneMix + right;
        return StereoFrame { left, right };
    });

    noiseState = generator;
    toneStateLeft = left;
    toneStateRight = right;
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

Murk::StereoFrame Murk::saturate (StereoFrame input) const noexcept
{
    // The output gain scales the signal before the delay line; the noise isn't scaled by it
    return { tanhf (input.left * driveGain) * outputGain,
             tanhf (input.right * driveGain) * outputGain };
}

void Murk::WowFlutterDelay::sweep (float inverseRate, Sweep* sweeps, uint32_t numFrames) noexcept
{
    auto wow = wowPhase, flutter = flutterPhase;

    for (uint32_t i = 0; i < numFrames; ++i)
    {
        wow = advancePhase (wow, inverseRate * wowRate);
        flutter = advancePhase (flutter, inverseRate * flutterRate);
        sweeps[i] = { sinf ((wow + wow) * pi), sinf ((flutter + flutter) * pi) };
    }

    wowPhase = wow;
    flutterPhase = flutter;
}

void Murk::WowFlutterDelay::process (StereoFrame* frames, const Sweep* sweeps, uint32_t numFrames) noexcept
{
    runDelay (*this, frames, sweeps, numFrames, [] (StereoFrame delayed) { return delayed; });
}

} // namespace performer

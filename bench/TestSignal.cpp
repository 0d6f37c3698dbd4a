/*
 * Makes a reproducible interleaved stereo pink-noise signal, with each channel scaled to the same
 * RMS level, for the benchmarks to process.
 */
#include "TestSignal.h"

#include <cmath>
#include <cstdint>

namespace murk::bench
{

namespace
{
    /// Pink (-3 dB per octave) noise: white noise through Paul Kellet's sum of one-pole filters.
    struct PinkNoise
    {
        explicit PinkNoise (uint32_t seed) : generator (seed) {}

        double next()
        {
            // Linear congruential step; unsigned arithmetic wraps modulo 2^32.
            generator = generator * 1664525u + 1013904223u;
            // The top 24 bits times 2^-23 lie in [0, 2), so the white sample lies in [-1, 1).
            auto white = static_cast<double> (generator >> 8) * 0x1p-23 - 1.0;

            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            auto pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
            // Set after the sum, so pink uses the previous sample's term.
            b6 = white * 0.115926;
            return pink;
        }

        uint32_t generator;
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    };
}

std::vector<float> createTestSignal (size_t numFrames)
{
    constexpr double rmsLevel = -23.6;   // dBFS
    const double targetRMS = std::pow (10.0, rmsLevel / 20.0);

    std::vector<float> signal (numFrames * 2);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        // A different seed per channel gives each its own sequence, the same on every run.
        PinkNoise noise (static_cast<uint32_t> (12345 + channel));
        std::vector<double> samples (numFrames);
        double sumOfSquares = 0;

        for (auto& sample : samples)
        {
            sample = noise.next();
            sumOfSquares += sample * sample;
        }

        // Brings the measured RMS to 10^(-23.6/20), about 0.066; with no frames the gain is 0
        // instead of a division by zero.
        auto gain = numFrames != 0 ? targetRMS / std::sqrt (sumOfSquares / static_cast<double> (numFrames)) : 0.0;

        for (size_t i = 0; i < numFrames; ++i)
            signal[i * 2 + channel] = static_cast<float> (samples[i] * gain);
    }

    return signal;
}

} // namespace murk::bench

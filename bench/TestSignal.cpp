#include "TestSignal.h"

#include <cmath>

namespace murk::bench
{

std::vector<float> createTestSignal (size_t numFrames)
{
    std::vector<float> signal (numFrames * 2);
    constexpr double twoPi = 6.283185307179586;
    constexpr double rate = 44100.0;

    for (size_t i = 0; i < numFrames; ++i)
    {
        auto t = static_cast<double> (i) / rate;
        auto swell = 0.55 + 0.25 * std::sin (twoPi * 0.7 * t);

        auto left  = 0.5 * std::sin (twoPi * 110.0 * t) + 0.3 * std::sin (twoPi * 440.0 * t + 0.3) + 0.15 * std::sin (twoPi * 1870.0 * t);
        auto right = 0.5 * std::sin (twoPi * 165.0 * t + 1.0) + 0.3 * std::sin (twoPi * 660.0 * t) + 0.15 * std::sin (twoPi * 2790.0 * t + 2.0);

        signal[i * 2]     = static_cast<float> (swell * left);
        signal[i * 2 + 1] = static_cast<float> (swell * right);
    }

    return signal;
}

} // namespace murk::bench

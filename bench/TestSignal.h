#pragma once

#include <cstddef>
#include <vector>

namespace murk::bench
{

/// The rate every benchmark runs the engine at.
constexpr double sampleRate = 48000.0;

/// A fixed stereo pink noise, interleaved, at -23.6 dBFS RMS on each channel: the level of
/// programme material (the saturator's cost depends on the level).
std::vector<float> createTestSignal (size_t numFrames);

} // namespace murk::bench

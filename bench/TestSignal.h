#pragma once

#include <cstddef>
#include <vector>

namespace murk::bench
{

/// A fixed stereo programme-like signal, interleaved: a few partials per channel with a slow
/// level swell, peaking near -4 dBFS (the saturator's cost depends on the level).
std::vector<float> createTestSignal (size_t numFrames);

} // namespace murk::bench

#pragma once

// The tape engine driven straight through its performer slots, the reference that every
// benchmark measures the longer paths against.

#include "cmaj/PerformerInterface.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace murk::bench
{

/// A performer at the given rate, with every parameter's default value sent as an event, as the
/// patch sends them before its first block.
choc::com::Ptr<cmaj::PerformerInterface> createDirectPerformer (double sampleRate);

/// Runs interleaved stereo frames through the performer in blocks of `blockSize` (at most 512);
/// `numFrames` is a whole number of blocks.
void processDirectly (cmaj::PerformerInterface&, const float* input, float* output, size_t numFrames, uint32_t blockSize);

/// Wall-clock seconds that one call of `fn` takes.
template <typename Fn>
double secondsFor (Fn&& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

} // namespace murk::bench

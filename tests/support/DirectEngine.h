#pragma once

// The tape engine driven straight through its performer slots, the way the patch drives it: every
// parameter's default value as an event before the first frame, then blocks of at most 512
// frames. What the patch and the plug-in play must match it to the bit, and the benchmarks
// measure the longer paths against it.

#include "cmaj/EndpointHandle.h"
#include "cmaj/PerformerInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace murk::test
{

/// A parameter endpoint and its default value, the "init" of its annotation.
struct ParameterDefault
{
    cmaj::EndpointHandle handle;
    float value;
};

/// Every parameter endpoint in handle order, read from the engine's program details.
const std::vector<ParameterDefault>& getParameterDefaults();

/// A performer at the given rate, with every parameter's default value sent as an event, as the
/// patch sends them before its first block.
choc::com::Ptr<cmaj::PerformerInterface> createDirectPerformer (double sampleRate);

/// Runs interleaved stereo frames through the performer in blocks of `blockSize` (at most 512),
/// the last one shorter when `numFrames` is not a whole number of blocks. Input and output may be
/// the same frames.
void processDirectly (cmaj::PerformerInterface&, const float* input, float* output, size_t numFrames, uint32_t blockSize = 512);

/// A direct performer over two separate channels.
class DirectEngine
{
public:
    explicit DirectEngine (double sampleRate);

    /// An event for a parameter endpoint, applied from the next frame on.
    void setParameter (cmaj::EndpointHandle, float value);

    /// Processes the two channels' frames from `startFrame` on in place.
    void process (float* const* channels, int startFrame, int numFrames);

private:
    choc::com::Ptr<cmaj::PerformerInterface> performer;
    std::vector<float> interleaved;
};

} // namespace murk::test

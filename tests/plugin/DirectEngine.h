#pragma once

// The tape engine driven straight through its performer slots, the way the patch drives it: every
// parameter's default value as an event before the first frame, then blocks of at most 512 frames.
// What the plug-in plays must match it to the bit.

#include "cmaj/Engine.h"
#include "cmaj/EndpointHandle.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace murk::test
{

class DirectEngine
{
public:
    explicit DirectEngine (double sampleRate);

    /// An event for a parameter endpoint, applied from the next frame on.
    void setParameter (cmaj::EndpointHandle, float value);

    /// Processes frames of the buffer in place, with flush-to-zero set as the plug-in has it.
    void process (juce::AudioBuffer<float>&, int startFrame, int numFrames);

private:
    cmaj::Engine engine;
    choc::com::Ptr<cmaj::PerformerInterface> performer;
    std::vector<float> interleaved;
};

} // namespace murk::test

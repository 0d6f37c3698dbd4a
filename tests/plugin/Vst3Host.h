#pragma once

// The built Murk.vst3, loaded from its bundle through JUCE's VST3 hosting as a host loads it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace murk::test
{

/// The bundle folder that the build made.
juce::File getBuiltVst3Bundle();

/// The plug-in's description as JUCE's VST3 scanning reports it.
std::unique_ptr<juce::PluginDescription> describeBuiltVst3();

/// A new instance of the built plug-in, prepared for this rate and block size. Message thread.
std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize);

/// Hands the plug-in's component this state blob, as a host restoring a project does.
void setComponentState (juce::AudioPluginInstance&, const juce::MemoryBlock& blob);

/// A stereo buffer of a fixed test signal: two sines with a little noise.
juce::AudioBuffer<float> createInput (int numFrames);

/// Runs the buffer through the plug-in in host blocks of the given size (the last one shorter).
void processInBlocks (juce::AudioPluginInstance&, juce::AudioBuffer<float>&, int blockSize,
                      int startFrame = 0, int endFrame = -1);

/// The index of the first frame where the two buffers differ in any bit, or -1.
int firstDifference (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&);

} // namespace murk::test

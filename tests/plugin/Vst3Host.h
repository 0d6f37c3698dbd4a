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

} // namespace murk::test

#pragma once

// The processor as the plug-in's factory makes it, driven directly on JUCE's message thread.

#include "JuceTestEnvironment.h"
#include "plugin/GeneratedPlugin.h"
#include "patch/MurkPatch.h"

#include <gtest/gtest.h>

namespace murk::test
{

using Plugin = cmaj::plugin::GeneratedPlugin<Murk>;

/// A new processor from the plug-in factory, made as the given wrapper would make it.
std::unique_ptr<Plugin> createPlugin (juce::AudioProcessor::WrapperType = juce::AudioProcessor::wrapperType_Undefined);

/// A stereo buffer of a fixed, programme-like test signal.
juce::AudioBuffer<float> createTestBuffer (int numFrames, int startFrame = 0);

/// Records each notification that a processor sends its listeners.
struct ChangeRecorder : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        parameterChanges.push_back ({ index, value });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes.push_back (details);
    }

    std::vector<std::pair<int, float>> parameterChanges;
    std::vector<juce::AudioProcessorListener::ChangeDetails> changes;
};

} // namespace murk::test

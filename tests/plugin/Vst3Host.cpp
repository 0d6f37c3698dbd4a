/*
 * Helpers that load the built VST3 bundle through JUCE's VST3 hosting, feed it state the way a
 * host does, and drive and compare its audio. describeBuiltVst3 scans the bundle, and
 * loadBuiltVst3 instantiates from that description and prepares it. createInput makes a repeatable
 * stereo signal, processInBlocks runs it through the plug-in in place, and firstDifference
 * compares the result bit by bit with another buffer.
 */
#include "Vst3Host.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace murk::test
{

juce::File getBuiltVst3Bundle()
{
    // The bundle path is fixed at compile time by this macro.
    return juce::File (MURK_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> describeBuiltVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, getBuiltVst3Bundle().getFullPathName());

    // Anything other than exactly one type found in the bundle, including none, is an error.
    if (types.size() != 1)
        throw std::runtime_error ("expected one plug-in in " + getBuiltVst3Bundle().getFullPathName().toStdString()
                                  + ", found " + std::to_string (types.size()));

    // removeAndReturn takes the description out of the OwnedArray without deleting it, so the
    // unique_ptr becomes its only owner.
    return std::unique_ptr<juce::PluginDescription> (types.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*describeBuiltVst3(), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("could not load the plug-in: " + error.toStdString());

    // The instance is prepared here, so callers can process blocks straight away.
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    // JUCE's VST3 hosting keeps the component's and the controller's states in one XML document.
    juce::XmlElement state ("VST3PluginState");
    // Only the component part is given, as base64 text; no controller child is added.
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

juce::AudioBuffer<float> createInput (int numFrames)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    // The fixed seed makes every call return the same samples, so separate runs and copies can be
    // compared bit for bit.
    juce::Random random (1234);

    for (int i = 0; i < numFrames; ++i)
    {
        // Time uses 48000 Hz whatever rate a test runs at, so the signal is the same sample for
        // sample at every rate.
        auto t = static_cast<double> (i) / 48000.0;
        buffer.setSample (0, i, static_cast<float> (0.6 * std::sin (2.0 * M_PI * 110.0 * t)) + 0.05f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, static_cast<float> (0.5 * std::sin (2.0 * M_PI * 165.0 * t + 0.3)) + 0.05f * (random.nextFloat() - 0.5f));
    }

    return buffer;
}

void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int blockSize,
                      int startFrame, int endFrame)
{
    juce::MidiBuffer midi;

    if (endFrame < 0)
        endFrame = audio.getNumSamples();

    for (int start = startFrame; start < endFrame; start += blockSize)
    {
        // This buffer refers to the caller's data from start onward without copying, so the
        // plug-in writes its output back into audio. For example, 12388 frames in 4096-frame
        // blocks give three full blocks and then one of 100. Exactly two channels are assumed.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, endFrame - start));
        plugin.processBlock (block, midi);
    }
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Only a's length and the first two channels are scanned, so b must have at least as many
    // frames.
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (std::memcmp (a.getReadPointer (channel, i), b.getReadPointer (channel, i), sizeof (float)) != 0)
                return i;

    return -1;
}

} // namespace murk::test

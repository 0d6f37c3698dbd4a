#include "Vst3Host.h"

#include <stdexcept>

namespace murk::test
{

juce::File getBuiltVst3Bundle()
{
    return juce::File (MURK_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> describeBuiltVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, getBuiltVst3Bundle().getFullPathName());

    if (types.size() != 1)
        throw std::runtime_error ("expected one plug-in in " + getBuiltVst3Bundle().getFullPathName().toStdString()
                                  + ", found " + std::to_string (types.size()));

    return std::unique_ptr<juce::PluginDescription> (types.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*describeBuiltVst3(), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("could not load the plug-in: " + error.toStdString());

    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

} // namespace murk::test

/*
 * Makes processors through the plug-in's own factory, as a wrapper of the chosen type would, and
 * fills stereo buffers with a fixed, continuable sum of sines.
 */
#include "ProcessorFixture.h"

#include <cmath>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace murk::test
{

std::unique_ptr<Plugin> createPlugin (juce::AudioProcessor::WrapperType wrapperType)
{
    // Reset right after construction so processors built later are not tagged with this wrapper
    // type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapperType);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    auto plugin = dynamic_cast<Plugin*> (processor.get());

    // A processor of another type is deleted here by the unique_ptr.
    if (plugin == nullptr)
        return {};

    processor.release();
    return std::unique_ptr<Plugin> (plugin);
}

juce::AudioBuffer<float> createTestBuffer (int numFrames, int startFrame)
{
    juce::AudioBuffer<float> buffer (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        // Time counts from startFrame at a fixed 44100 Hz, so a buffer started where another ended
        // continues the same waveform.
        auto t = static_cast<double> (startFrame + i) / 44100.0;
        buffer.setSample (0, i, static_cast<float> (0.5 * std::sin (2.0 * M_PI * 220.0 * t) + 0.1 * std::sin (2.0 * M_PI * 3100.0 * t)));
        buffer.setSample (1, i, static_cast<float> (0.4 * std::sin (2.0 * M_PI * 330.0 * t + 1.0) + 0.1 * std::sin (2.0 * M_PI * 5200.0 * t)));
    }

    return buffer;
}

} // namespace murk::test

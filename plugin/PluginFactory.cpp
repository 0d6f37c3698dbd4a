/*
 * Instantiates the processor template for Murk once and hands the host a fresh instance owning a
 * new patch.
 */
#include "plugin/GeneratedPlugin.h"
#include "plugin/processor/Definitions.h"
#include "patch/MurkPatch.h"

template class cmaj::plugin::JUCEPluginBase<cmaj::plugin::GeneratedPlugin<Murk>>;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new cmaj::plugin::GeneratedPlugin<Murk> (std::make_shared<cmaj::Patch>());
}

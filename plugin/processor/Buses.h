/*
 * Derives the host's bus layout from the current renderer's endpoints and accepts a requested
 * layout only when its channel counts match. busesForEndpoints gives each direction a single bus
 * sized by its audio channel count, and leaves the bus out when that count is zero.
 * isBusesLayoutSupported builds those buses under patchLock and compares them with the request,
 * direction by direction.
 */
#pragma once

// Buses follow the patch's audio streams: at most one input and one output bus, each carrying
// every audio channel of its direction.

#include "plugin/JUCEPluginBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

namespace cmaj::plugin
{

template <typename DerivedType>
juce::AudioProcessor::BusesProperties JUCEPluginBase<DerivedType>::busesForEndpoints (const cmaj::EndpointDetailsList& inputs,
                                                                                      const cmaj::EndpointDetailsList& outputs)
{
    BusesProperties buses;

    if (auto numInputs = cmaj::countAudioChannels (inputs); numInputs > 0)
        buses.addBus (true, "in", juce::AudioChannelSet::canonicalChannelSet (static_cast<int> (numInputs)), true);

    if (auto numOutputs = cmaj::countAudioChannels (outputs); numOutputs > 0)
        buses.addBus (false, "out", juce::AudioChannelSet::canonicalChannelSet (static_cast<int> (numOutputs)), true);

    return buses;
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::layoutMatches (const juce::Array<BusProperties>& patchBuses,
                                                 const juce::Array<juce::AudioChannelSet>& requestedSets)
{
    // With no patch bus in this direction, only a request with no bus, or with an empty first bus,
    // matches.
    if (patchBuses.isEmpty())
        return requestedSets.isEmpty() || requestedSets.getReference (0).size() == 0;

    // Only buses present on both sides are compared, so extra requested buses are not checked.
    for (int i = 0; i < patchBuses.size() && i < requestedSets.size(); ++i)
        if (patchBuses.getReference (i).defaultLayout.size() != requestedSets.getReference (i).size())
            return false;

    return true;
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::isBusesLayoutSupported (const BusesLayout& layout) const
{
    std::scoped_lock lock (patchLock);
    auto renderer = patch->getCurrentRenderer();

    // Before a renderer exists, every layout is accepted.
    if (renderer == nullptr)
        return true;

    auto patchBuses = busesForEndpoints (renderer->inputEndpoints, renderer->outputEndpoints);

    return layoutMatches (patchBuses.inputLayouts, layout.inputBuses)
        && layoutMatches (patchBuses.outputLayouts, layout.outputBuses);
}

} // namespace cmaj::plugin

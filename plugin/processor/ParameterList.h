/*
 * After each renderer change, patchChanged updates the latency, builds the host parameter list if
 * it is still empty, and reattaches each host parameter to the renderer's parameter at the same
 * index. It then refreshes any open editor and tells the host what changed. Parameter info counts
 * as changed when any attach reports a change or when parameterInfoChangePending was set. Host
 * parameters are matched to the patch's by position in the list, not by endpoint ID, so the list's
 * order defines their identity.
 */
#pragma once

// Keeping JUCE's view of the patch up to date after each renderer change: latency, the host
// parameter list (built once) and its links to the current renderer's patch parameters.

#include "plugin/JUCEPluginBase.h"
#include "plugin/Parameter.h"
#include "editor/Editor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace cmaj::plugin
{

namespace detail
{
    /// The renderer's latency in whole frames, truncated toward zero.
    inline int toLatencySamples (double latency) noexcept
    {
        // The negated test also catches NaN, so NaN, zero and negative latency all give 0. For
        // example, 12.9 gives 12, and anything at or above the int maximum is clamped to it.
        if (! (latency > 0))
            return 0;

        return latency < static_cast<double> (std::numeric_limits<int>::max()) ? static_cast<int> (latency)
                                                                               : std::numeric_limits<int>::max();
    }
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::patchChanged (bool reloadPage)
{
    std::scoped_lock lock (patchLock);
    auto renderer = patch->getCurrentRenderer();

    auto newLatency = renderer != nullptr ? detail::toLatencySamples (renderer->latency) : 0;
    // The comparison is made before setLatencySamples, so the host hears of a latency change only
    // when the whole-frame value moved.
    auto latencyChanged = newLatency != getLatencySamples();

    if (parameters.empty())
        buildParameterList();

    auto parameterInfoChanged = attachParametersToRenderer();

    // exchange clears the pending flag whether or not any attach changed, so a flagged change is
    // reported only once.
    if (parameterInfoChangePending.exchange (false))
        parameterInfoChanged = true;

    if (latencyChanged)
        setLatencySamples (newLatency);

    // The editor is refreshed before the host is notified, and reloadPage is passed straight
    // through.
    if (auto editor = dynamic_cast<Editor*> (getActiveEditor()))
        editor->refreshEditor (reloadPage);

    // Non-parameter state is always reported as changed, and a program change never is.
    updateHostDisplay (ChangeDetails().withLatencyChanged (latencyChanged)
                                      .withParameterInfoChanged (parameterInfoChanged)
                                      .withProgramChanged (false)
                                      .withNonParameterStateChanged (true));
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::attachParametersToRenderer()
{
    std::scoped_lock lock (patchLock);
    auto renderer = patch->getCurrentRenderer();

    if (renderer == nullptr)
        return false;

    // The list was made for the first renderer that had parameters; a renderer with more than
    // that leaves its extra ones without a host parameter.
    auto numToAttach = std::min (renderer->parameterList.size(), parameters.size());
    bool anyChanged = false;

    // The loop visits every index rather than stopping at the first change, so all host parameters
    // follow the new renderer.
    for (size_t i = 0; i < numToAttach; ++i)
        if (parameters[i]->attach (renderer->parameterList[i]))
            anyChanged = true;

    return anyChanged;
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::buildParameterList()
{
    juce::AudioProcessorParameterGroup root;
    std::map<juce::String, juce::AudioProcessorParameterGroup*> groups;

    if (auto renderer = patch->getCurrentRenderer())
    {
        for (const auto& patchParameter : renderer->parameterList)
        {
            // Each host parameter's ID is the patch endpoint ID. The group tree owns the object,
            // and parameters keeps a raw pointer that relies on the processor holding the tree
            // after setHostedParameterTree.
            auto parameter = std::make_unique<Parameter> (detail::toJuceString (patchParameter->endpointID));
            auto hostParameter = parameter.get();

            // A parameter with no group sits at the root, while a group path such as "Filter/Env"
            // places it in Env nested inside Filter.
            if (patchParameter->group.empty())
                root.addChild (std::move (parameter));
            else
                getOrCreateGroup (groups, root, {}, detail::toJuceString (patchParameter->group))->addChild (std::move (parameter));

            parameters.push_back (hostParameter);
            hostParameter->attach (patchParameter);
        }
    }

    this->setHostedParameterTree (std::move (root));
}

template <typename DerivedType>
juce::AudioProcessorParameterGroup* JUCEPluginBase<DerivedType>::getOrCreateGroup (std::map<juce::String, juce::AudioProcessorParameterGroup*>& groups,
                                                                                   juce::AudioProcessorParameterGroup& parent,
                                                                                   const juce::String& parentID,
                                                                                   const juce::String& path)
{
    // The key joins the parent's key and the path, so "Env" under "Filter" gets "/Filter/Env",
    // which stays distinct from a top-level "Env" at "/Env".
    auto key = parentID + "/" + path;
    // operator[] inserts a null entry for a new key. Map references stay valid through the
    // recursive inserts, and for a nested path the innermost call fills this same key.
    auto& entry = groups[key];

    if (entry != nullptr)
        return entry;

    // A path is split at its first '/': the head group is created or reused, and the rest of the
    // path is resolved inside it.
    if (auto separator = path.indexOfChar ('/'); separator >= 0)
    {
        auto head = path.substring (0, separator);
        auto tail = path.substring (separator + 1);
        auto group = getOrCreateGroup (groups, parent, parentID, head);
        return getOrCreateGroup (groups, *group, parentID + "/" + head, tail);
    }

    // The group's ID is the full key, its name is the last part of the path, and '/' is its
    // separator.
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> (key, path, "/");
    entry = group.get();
    parent.addChild (std::move (group));
    return entry;
}

} // namespace cmaj::plugin

#pragma once

// The state blob: a "Cmajor" value tree holding the parameter values ("PARAMS") and the patch's
// stored values ("STATE").
//
// A restore takes effect at once on the host's thread: hosts read the parameters back straight
// after it, and a preset browser, a revert or an undo may send the next one straight away. Its
// parameter values, stored values and editor size are applied under the patch lock, so each
// restore is whole before or after any reload and the last one always wins. When it changes
// only parameter values (or nothing) that is the whole restore: sound goes on without a gap. A
// restore that changes stored values, or that finds the patch not working, also has the message
// thread reload the patch; the reload starts from the processor's settings as they are when it
// runs, and any number of restores before it share it.

#include "plugin/JUCEPluginBase.h"
#include "plugin/StateBlobCheck.h"
#include "editor/Editor.h"
#include "choc/JSON.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace cmaj::plugin
{

/// Asks the message thread to reload the patch from the processor's current settings.
template <typename DerivedType>
struct JUCEPluginBase<DerivedType>::NewStateMessage : public juce::Message {};

namespace detail
{
    inline constexpr std::string_view invalidStateStatus = "Failed to load: invalid state";
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::getStateInformation (juce::MemoryBlock& block)
{
    juce::MemoryOutputStream out (block, false);
    createStateTree().writeToStream (out);
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::setStateInformation (const void* data, int sizeInBytes)
{
    auto size = static_cast<size_t> (std::max (sizeInBytes, 0));

    if (! isSafeToReadAsValueTree (data, size))
    {
        setStatus (std::string (detail::invalidStateStatus), true);
        return;
    }

    juce::MemoryInputStream in (data, size, false);
    auto tree = juce::ValueTree::readFromStream (in);

    if (tree.isValid() && ! tree.hasType (ids.Cmajor))
    {
        setStatus (std::string (detail::invalidStateStatus), true);
        return;
    }

    std::scoped_lock lock (patchLock);
    latestRestore = tree;
    applyStateParameterValues (tree);
    auto viewSizeChanged = applyStateViewSize (tree);
    auto storedValuesChanged = applyStateStoredValues (tree);

    if (storedValuesChanged || ! patch->isPlayable() || getStatus().isError)
    {
        if (! reloadPending.exchange (true))
            postMessage (new NewStateMessage());
    }
    else if (viewSizeChanged)
    {
        postToMessageThread ([] (JUCEPluginBase& processor)
        {
            if (auto editor = dynamic_cast<Editor*> (processor.getActiveEditor()))
                editor->refreshEditor (false);
        });
    }
}

/// The current renderer's parameters take the tree's values, or their defaults where it has none,
/// and tell the host parameters' listeners. JUCE's VST3 wrapper keeps these changes from reaching
/// the host as edits while it restores a state.
template <typename DerivedType>
void JUCEPluginBase<DerivedType>::applyStateParameterValues (const juce::ValueTree& tree)
{
    cmaj::Patch::LoadParams fromTree;
    readStateParameters (fromTree, tree);

    std::scoped_lock lock (patchLock);

    if (auto renderer = patch->getCurrentRenderer())
    {
        for (const auto& parameter : renderer->parameterList)
        {
            auto value = fromTree.parameterValues.find (parameter->endpointID);
            parameter->setValue (value != fromTree.parameterValues.end() ? value->second : parameter->defaultValue, false, -1, 0);
        }
    }
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::handleMessage (const juce::Message& message)
{
    if (dynamic_cast<const NewStateMessage*> (&message) == nullptr)
        return;

    // Restores that arrive from now on ask for a reload of their own.
    std::scoped_lock lock (patchLock);
    reloadPending = false;
    auto tree = createStateTree();

    // A renderer that failed to build has no parameters to hold the restored values: the reload
    // takes them from the last restore.
    if (auto values = tree.getChildWithName (ids.PARAMS); values.getNumChildren() == 0 && latestRestore.isValid())
    {
        auto index = tree.indexOf (values);
        tree.removeChild (values, nullptr);
        tree.addChild (latestRestore.getChildWithName (ids.PARAMS).createCopy(), index, nullptr);
    }

    latestRestore = {};
    applyNewState (tree);
}

template <typename DerivedType>
juce::ValueTree JUCEPluginBase<DerivedType>::createStateTree() const
{
    std::scoped_lock lock (patchLock);
    juce::ValueTree root (ids.Cmajor);

    if (allViewsResizable() && storedViewWidth != 0 && storedViewHeight != 0)
    {
        root.setProperty (ids.viewWidth, storedViewWidth.load(), nullptr);
        root.setProperty (ids.viewHeight, storedViewHeight.load(), nullptr);
    }

    if (const auto& storedValues = patch->getStoredStateValues(); ! storedValues.empty())
    {
        juce::ValueTree state (ids.STATE);

        for (const auto& [key, value] : storedValues)
        {
            auto bytes = value.serialise();
            juce::ValueTree item (ids.VALUE);
            item.setProperty (ids.key, detail::toJuceString (key), nullptr);
            item.setProperty (ids.value, juce::MemoryBlock (bytes.data(), bytes.size()), nullptr);
            state.appendChild (item, nullptr);
        }

        root.appendChild (state, nullptr);
    }

    juce::ValueTree parameterValues (ids.PARAMS);

    for (const auto& parameter : patch->getSnapshot()->parameters)
    {
        juce::ValueTree item (ids.PARAM);
        item.setProperty (ids.ID, detail::toJuceString (parameter->endpointID), nullptr);
        item.setProperty (ids.V, static_cast<double> (parameter->getValue()), nullptr);
        parameterValues.appendChild (item, nullptr);
    }

    root.appendChild (parameterValues, nullptr);
    return root;
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::applyNewState (const juce::ValueTree& tree)
{
    if (tree.isValid() && ! tree.hasType (ids.Cmajor))
    {
        setStatus (std::string (detail::invalidStateStatus), true);
        return;
    }

    std::scoped_lock lock (patchLock);
    cmaj::Patch::LoadParams loadParams;

    try
    {
        if (! loadManifest (loadParams, tree))
            return;
    }
    catch (const std::runtime_error& e)
    {
        setStatus (e.what(), true);
        return;
    }

    applyStateViewSize (tree);
    applyStateStoredValues (tree);

    if (getSampleRate() > 0)
        applyRateAndBlockSize (getSampleRate(), static_cast<uint32_t> (getBlockSize()));

    patch->loadPatch (loadParams);
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::applyStateViewSize (const juce::ValueTree& tree)
{
    auto width = storedViewWidth.load(), height = storedViewHeight.load();

    if (allViewsResizable())
    {
        if (auto w = tree.getProperty (ids.viewWidth); w.isInt())
            width = static_cast<int> (w);

        if (auto h = tree.getProperty (ids.viewHeight); h.isInt())
            height = static_cast<int> (h);
    }
    else
    {
        width = 0;
        height = 0;
    }

    auto changed = storedViewWidth.exchange (width) != width;
    return storedViewHeight.exchange (height) != height || changed;
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::applyStateStoredValues (const juce::ValueTree& tree)
{
    std::scoped_lock lock (patchLock);
    bool anyChanged = false;

    for (const auto& item : tree.getChildWithName (ids.STATE))
    {
        if (! (item.hasType (ids.VALUE) && item.hasProperty (ids.key) && item.hasProperty (ids.value)))
            continue;

        const auto& key = item.getProperty (ids.key);
        const auto& value = item.getProperty (ids.value);

        if (! key.isString() || key.toString().isEmpty() || value.isVoid())
            continue;

        try
        {
            if (patch->setStoredStateValue (key.toString().toStdString(), varToValue (value)))
                anyChanged = true;
        }
        catch (const std::exception&)
        {
            // A value that no longer converts is left out; the rest of the state still applies.
        }
    }

    return anyChanged;
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::readStateParameters (cmaj::Patch::LoadParams& loadParams, const juce::ValueTree& tree) const
{
    for (const auto& item : tree.getChildWithName (ids.PARAMS))
    {
        if (! item.hasProperty (ids.ID))
            continue;

        auto endpointID = item.getProperty (ids.ID).toString();

        if (endpointID.isEmpty() || ! item.hasProperty (ids.V))
            continue;

        loadParams.parameterValues[endpointID.toStdString()] = static_cast<float> (static_cast<double> (item.getProperty (ids.V)));
    }
}

template <typename DerivedType>
bool JUCEPluginBase<DerivedType>::allViewsResizable() const
{
    auto manifest = patch->getManifest();
    const auto& views = manifest->views;
    return std::all_of (views.begin(), views.end(), [] (const auto& view) { return view.isResizable(); });
}

template <typename DerivedType>
choc::value::Value JUCEPluginBase<DerivedType>::varToValue (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined())  return {};
    if (v.isString())                   return choc::value::Value (v.toString().toStdString());
    if (v.isBool())                     return choc::value::Value (static_cast<bool> (v));
    if (v.isInt() || v.isInt64())       return choc::value::Value (static_cast<int64_t> (static_cast<juce::int64> (v)));
    if (v.isDouble())                   return choc::value::Value (static_cast<double> (v));

    if (auto elements = v.getArray())
    {
        auto array = choc::value::createEmptyArray();

        for (const auto& element : *elements)
            array.addArrayElement (varToValue (element));

        return array;
    }

    if (v.isObject())
        return choc::json::parse (juce::JSON::toString (v, true).toStdString());

    if (auto block = v.getBinaryData())
        return choc::value::Value::deserialise (block->getData(), block->getSize());

    return {};
}

} // namespace cmaj::plugin

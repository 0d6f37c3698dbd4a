#pragma once

// The state blob: a "Cmajor" value tree holding the parameter values ("PARAMS") and the patch's
// stored values ("STATE"). A restored blob gives the host parameters their values at once, since
// hosts read them back straight after the restore, and is then applied in full on the message
// thread by reloading the patch.

#include "plugin/JUCEPluginBase.h"
#include "plugin/StateBlobCheck.h"
#include "choc/Hash.h"
#include "choc/JSON.h"

namespace cmaj::plugin
{

/// Carries a restored state tree to the message thread.
template <typename DerivedType>
struct JUCEPluginBase<DerivedType>::NewStateMessage : public juce::Message
{
    explicit NewStateMessage (juce::ValueTree t) : tree (std::move (t)) {}

    juce::ValueTree tree;
};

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

    // A blob of the settings that the processor has now changes nothing.
    juce::MemoryBlock current;
    getStateInformation (current);

    if (choc::hash::xxHash64 (data, size, 1) == choc::hash::xxHash64 (current.getData(), current.getSize(), 1))
        return;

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

    applyStateParameterValues (tree);
    postMessage (new NewStateMessage (std::move (tree)));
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
    auto newState = dynamic_cast<const NewStateMessage*> (&message);

    if (newState == nullptr)
        return;

    // The restore gave the parameters of the renderer the tree's values at once, and the host may
    // have changed them since: the reload starts them from what they hold now.
    auto tree = newState->tree.isValid() ? newState->tree.createCopy() : juce::ValueTree (ids.Cmajor);

    if (auto currentValues = createStateTree().getChildWithName (ids.PARAMS); currentValues.getNumChildren() > 0)
    {
        auto savedValues = tree.getChildWithName (ids.PARAMS);
        auto index = savedValues.isValid() ? tree.indexOf (savedValues) : 0;
        tree.removeChild (savedValues, nullptr);
        tree.addChild (currentValues, index, nullptr);
    }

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

    if (allViewsResizable())
    {
        if (auto width = tree.getProperty (ids.viewWidth); width.isInt())
            storedViewWidth = static_cast<int> (width);

        if (auto height = tree.getProperty (ids.viewHeight); height.isInt())
            storedViewHeight = static_cast<int> (height);
    }
    else
    {
        storedViewWidth = 0;
        storedViewHeight = 0;
    }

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
            patch->setStoredStateValue (key.toString().toStdString(), varToValue (value));
        }
        catch (const std::exception&)
        {
            // A value that no longer converts is left out; the rest of the state still applies.
        }
    }

    if (getSampleRate() > 0)
        applyRateAndBlockSize (getSampleRate(), static_cast<uint32_t> (getBlockSize()));

    patch->loadPatch (loadParams);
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

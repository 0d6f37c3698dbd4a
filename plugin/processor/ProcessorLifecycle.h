#pragma once

// Construction, the callbacks installed on the patch, and teardown.

#include "plugin/JUCEPluginBase.h"
#include "plugin/JUCEMessageLoop.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace cmaj::plugin
{

template <typename DerivedType>
JUCEPluginBase<DerivedType>::JUCEPluginBase (std::shared_ptr<cmaj::Patch> patchToUse, const BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      patch (std::move (patchToUse)),
      messageThreadTarget (std::make_shared<MessageThreadTarget>())
{
    messageThreadTarget->processor = this;

    if (juce::MessageManager::existsAndIsCurrentThread())
        bindMessageLoopToJUCE();
    else
        juce::MessageManager::callAsync ([] { bindMessageLoopToJUCE(); });

    patch->hostDescription = getWrapperTypeDescription (wrapperType);

    patch->stopPlayback  = [this] { suspendProcessing (true); };
    patch->startPlayback = [this] { suspendProcessing (false); };

    // While the processor is being built nothing else can reach it, so the changes of its first
    // load are handled at once on the constructing thread, whichever it is: a host that builds the
    // plug-in on its own thread (as JUCE's VST3 wrapper does on Linux) reads the parameter list
    // as soon as the constructor returns.
    // Later changes off the message thread (rebuilds from a host thread) move the host parameters
    // over to the new patch parameters at once, so that no automation arriving before the message
    // thread gets round to it goes to the released renderer; the rest is posted there.
    // The patch reports each renderer change twice (old renderer gone, new one installed): an
    // open page reloads only for the second, so once per change.
    patch->patchChanged = [this]
    {
        const bool rendererInstalled = patch->getCurrentRenderer() != nullptr;

        if (constructing || juce::MessageManager::existsAndIsCurrentThread())
        {
            patchChanged (rendererInstalled);
        }
        else
        {
            if (attachParametersToRenderer())
                parameterInfoChangePending = true;

            postToMessageThread ([rendererInstalled] (JUCEPluginBase& processor) { processor.patchChanged (rendererInstalled); });
        }
    };

    patch->statusChanged = [this] (const cmaj::Patch::Status& status)
    {
        setStatus (status.statusMessage, status.messages.hasErrors());
    };

    patch->handleOutputEvent = [this] (uint64_t, std::string_view endpointID, const choc::value::ValueView& value)
    {
        handleOutputEvent (endpointID, value);
    };

    cmaj::enableWebViewPatchWorker (*patch);
}

template <typename DerivedType>
JUCEPluginBase<DerivedType>::~JUCEPluginBase()
{
    {
        // A call posted earlier that runs from now on finds no processor; one that is running
        // finishes first.
        std::scoped_lock targetLock (messageThreadTarget->lock);
        messageThreadTarget->processor = nullptr;
    }

    std::scoped_lock lock (patchLock);
    patch->patchChanged = [] {};
    patch->unload();
    patch.reset();
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::postToMessageThread (std::function<void (JUCEPluginBase&)> function)
{
    juce::MessageManager::callAsync ([target = messageThreadTarget, function = std::move (function)]
    {
        std::scoped_lock lock (target->lock);

        if (target->processor != nullptr)
            function (*target->processor);
    });
}

} // namespace cmaj::plugin

/*
 * Keeps one installed renderer and replaces it on the loading thread: it builds a new one, stops
 * playback, releases the old one under the process lock, then publishes the new one. process reads
 * the renderer pointer under that same lock. Threads other than the loading and audio threads read
 * only immutable snapshots, which publishSnapshot replaces whole under a separate small lock. Each
 * renderer's client-event batches are posted to choc's message loop through a shared target that
 * can outlive the patch, so late deliveries find a null patch and do nothing.
 */
#include "cmaj/Patch.h"
#include "choc/MessageLoop.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace cmaj
{

/// What a posted delivery of client events reaches: the patch, until it is destroyed.
struct Patch::ClientEventTarget
{
    // The lock guards the patch pointer against the destructor clearing it while a delivery is
    // running.
    explicit ClientEventTarget (Patch& p) : patch (&p) {}

    std::mutex lock;
    Patch* patch;
};

Patch::Patch() : clientEventTarget (std::make_shared<ClientEventTarget> (*this))
{
    // Publishes an initial snapshot with an empty manifest, so getSnapshot never returns null.
    publishSnapshot();
}

Patch::~Patch()
{
    {
        // Clearing the pointer under the lock waits for a delivery in progress; deliveries posted
        // later find null and are dropped.
        std::lock_guard lock (clientEventTarget->lock);
        clientEventTarget->patch = nullptr;
    }

    // The worker is dropped before its renderer, and no callback is called.
    workerContext.reset();
    releaseRenderer();
}

void Patch::setPlaybackParams (const PlaybackParams& newParams)
{
    playbackParams = newParams;

    // Only the channel counts are read by process, so only they need the lock; playbackParams is
    // read only on the loading thread.
    std::lock_guard lock (processLock);
    processInputChannels = newParams.numInputChannels;
    processOutputChannels = newParams.numOutputChannels;
}

bool Patch::canBuild() const noexcept
{
    // A sample rate that is not a number also fails the comparison, so it cannot build.
    return playbackParams.sampleRate > 0 && playbackParams.blockSize != 0;
}

bool Patch::loadPatch (const LoadParams& params)
{
    if (! canBuild())
        return false;

    return buildAndInstall (params, false);
}

bool Patch::rebuild()
{
    if (! canBuild() || lastLoadParams == nullptr)
        return false;

    auto params = *lastLoadParams;

    // The current values replace the last load's initial values only when the current renderer
    // built cleanly, because an erroring renderer's values may never have been applied.
    if (renderer != nullptr && ! renderer->errors.hasErrors())
        for (auto& p : renderer->parameterList)
            params.parameterValues[p->endpointID] = p->getValue();

    return buildAndInstall (std::move (params), true);
}

bool Patch::buildAndInstall (LoadParams params, bool rereadManifest)
{
    // What the current renderer's parameters hold now: a value that changes while the new renderer
    // builds (host automation, a page) is carried over to it at the swap.
    ParameterValues valuesAtStart;

    // Taken before the build so installRenderer can tell which values moved meanwhile.
    if (renderer != nullptr)
        for (auto& p : renderer->parameterList)
            valuesAtStart.emplace_back (p, p->getValue());

    reportStatus ("Loading: " + params.manifest.manifestFile, {});

    auto newRenderer = std::make_unique<PatchRenderer> (params.manifest, playbackParams, createEngine, rereadManifest);

    // Every parameter starts with an event in the new performer's queue, so the first block
    // applies them all.
    for (auto& p : newRenderer->parameterList)
    {
        if (auto initial = params.parameterValues.find (p->endpointID); initial != params.parameterValues.end())
            p->setValue (initial->second, true);
        else
            p->resetToDefaultValue (true);
    }

    std::unique_ptr<WorkerContext> newWorker;

    // A worker is started only for a clean build that names one. An empty factory or a null
    // context adds an error, which makes the whole load count as failed.
    if (! newRenderer->manifest.patchWorker.empty() && ! newRenderer->errors.hasErrors())
    {
        if (createContextForPatchWorker)
            newWorker = createContextForPatchWorker (newRenderer->manifest.patchWorker);

        if (newWorker == nullptr)
            newRenderer->errors.addError ("The patch worker \"" + newRenderer->manifest.patchWorker + "\" could not be started");
    }

    // Keeps the manifest as the renderer read it, so a rebuild re-reads from it. lastLoadParams is
    // stored even after a failed build, so rebuild can retry.
    params.manifest = newRenderer->manifest;
    lastLoadParams = std::make_unique<LoadParams> (std::move (params));
    lastManifest = std::make_shared<const PatchManifest> (lastLoadParams->manifest);

    bool succeeded = ! newRenderer->errors.hasErrors();
    workerContext.reset();
    // A failed renderer is still installed; it keeps its errors, and process, isPlayable and
    // resetPerformer all refuse it.
    installRenderer (std::move (newRenderer), valuesAtStart);

    if (succeeded && startPlayback)
        startPlayback();

    // The new worker starts only after the new renderer is installed and playback has restarted.
    if (newWorker != nullptr)
    {
        workerContext = std::move (newWorker);
        workerContext->initialise (*this);
    }

    if (succeeded)
        reportStatus ("Loaded: " + getName(), {});
    else
        reportStatus (renderer->errors.toString(), renderer->errors);

    return succeeded;
}

bool Patch::resetPerformer()
{
    // Taking the process lock waits for any block in flight and keeps process out during the
    // reset.
    std::lock_guard lock (processLock);
    auto* r = renderer.get();

    if (r == nullptr || r->performer == nullptr || r->errors.hasErrors())
        return false;

    try
    {
        // A non-zero Result or an exception counts as a refusal, and the parameters are then not
        // re-queued.
        if (r->performer->getPerformer().reset() != 0)
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }

    for (auto& p : r->parameterList)
        p->resendValue();

    return true;
}

void Patch::installRenderer (std::unique_ptr<PatchRenderer> newRenderer, const ParameterValues& valuesAtStart)
{
    // The audio thread must be out of process before the old parameter values are read as final.
    if (stopPlayback)
        stopPlayback();

    // The audio thread is out of the old renderer now, so its values are final.
    for (auto& [oldParameter, valueAtStart] : valuesAtStart)
        if (auto value = oldParameter->getValue(); value != valueAtStart)
            for (auto& newParameter : newRenderer->parameterList)
                if (newParameter->endpointID == oldParameter->endpointID)
                    newParameter->setValue (value, true);

    // The old renderer and its engine are freed before the new one becomes current.
    releaseRenderer();

    if (patchChanged)
        patchChanged();

    publishRenderer (std::move (newRenderer));

    // What the second call reads (an editor's view options) is already the new manifest; the new
    // parameters are published only once that call has given them their owner's callbacks.
    publishSnapshot (false);

    if (patchChanged)
        patchChanged();

    // Only now do the new renderer's parameters become visible to other threads.
    publishSnapshot();
}

void Patch::releaseRenderer()
{
    // Stops the client-event thread first, so no batch is produced from a renderer that is going
    // away.
    if (renderer != nullptr)
        renderer->stopClientEvents();

    {
        std::lock_guard lock (processLock);
        // Because process holds this lock for a whole block, the renderer cannot be used after
        // this point.
        currentRenderer = nullptr;
    }

    renderer.reset(); // outside the lock: releasing an engine may take a while
}

void Patch::publishRenderer (std::unique_ptr<PatchRenderer> newRenderer)
{
    renderer = std::move (newRenderer);

    {
        std::lock_guard lock (processLock);
        currentRenderer = renderer.get();
    }

    // Captures the shared target rather than this, so batches that arrive after the patch is
    // destroyed find a null patch.
    renderer->startClientEvents ([target = clientEventTarget] (ClientEventQueue::Batch&& batch)
    {
        choc::messageloop::postMessage ([target, batch = std::move (batch)]
        {
            std::lock_guard lock (target->lock);

            if (target->patch != nullptr)
                target->patch->deliverClientEvents (batch);
        });
    });
}

void Patch::deliverClientEvents (const ClientEventQueue::Batch& batch)
{
    // The changes of one batch reach each view together, so that a page takes them in one go.
    if (! views.empty() && ! batch.parameterValues.empty())
    {
        // Builds the messages once and hands the same list to every view.
        std::vector<choc::value::Value> messages;
        messages.reserve (batch.parameterValues.size());

        for (auto& [endpointID, value] : batch.parameterValues)
            messages.push_back (createParameterValueMessage (endpointID, value));

        for (auto* view : views)
            view->sendMessages (messages);
    }

    if (handleOutputEvent)
        for (auto& event : batch.outputEvents)
            handleOutputEvent (event.frame, event.endpointID, event.value);
}

void Patch::unload()
{
    // Without a renderer there is nothing to stop, and no callback or status report is made.
    if (renderer == nullptr)
        return;

    if (stopPlayback)
        stopPlayback();

    workerContext.reset();
    releaseRenderer();

    if (patchChanged)
        patchChanged();

    reportStatus ({}, {});
}

void Patch::reportStatus (std::string text, DiagnosticMessageList messages)
{
    // The status is stored before publishing, so the snapshot and the callback agree.
    statusText = text;
    statusIsError = messages.hasErrors();
    publishSnapshot();

    if (statusChanged)
        statusChanged (Status { std::move (text), std::move (messages) });
}

void Patch::publishSnapshot (bool installedParameters)
{
    auto newSnapshot = std::make_shared<Snapshot>();
    newSnapshot->manifest = lastManifest;
    newSnapshot->hasRenderer = renderer != nullptr;
    newSnapshot->statusText = statusText;
    newSnapshot->statusIsError = statusIsError;

    // Copying the previous snapshot's list keeps a new renderer's parameters hidden until the
    // owner has set them up.
    if (! installedParameters)
        newSnapshot->parameters = getSnapshot()->parameters;
    else if (renderer != nullptr)
        newSnapshot->parameters = renderer->parameterList;

    // The snapshot is built outside the lock, so the lock only guards the pointer swap.
    std::lock_guard lock (snapshotLock);
    snapshot = std::move (newSnapshot);
}

std::shared_ptr<const Patch::Snapshot> Patch::getSnapshot() const
{
    std::lock_guard lock (snapshotLock);
    return snapshot;
}

bool Patch::isPlayable() const noexcept
{
    auto* r = getCurrentRenderer();
    return r != nullptr && r->performer != nullptr && ! r->errors.hasErrors();
}

std::shared_ptr<PatchParameter> Patch::Snapshot::findParameter (std::string_view endpointID) const
{
    for (auto& p : parameters)
        if (p->endpointID == endpointID)
            return p;

    return {};
}

std::string Patch::Snapshot::getName() const
{
    // The manifest is never null: lastManifest starts as an empty manifest.
    return hasRenderer && ! manifest->name.empty() ? manifest->name : std::string ("Cmajor Patch Loader");
}

std::string Patch::Snapshot::getDescription() const
{
    return hasRenderer ? manifest->description : std::string();
}

std::string Patch::Snapshot::getUID() const
{
    return hasRenderer ? manifest->ID : std::string ("cmajor");
}

bool Patch::setStoredStateValue (const std::string& key, const choc::value::ValueView& newValue)
{
    auto& value = newValue.value();

    // A void value removes the key, returning false when the key was absent.
    if (value.isVoid())
        return storedStateValues.erase (key) != 0;

    if (auto existing = storedStateValues.find (key); existing != storedStateValues.end())
    {
        // An equal value counts as no change.
        if (existing->second == value)
            return false;

        existing->second = value;
        return true;
    }

    storedStateValues.emplace (key, value);
    return true;
}

void Patch::addView (PatchView& view)
{
    if (! isViewActive (view))
        views.push_back (&view);
}

void Patch::removeView (PatchView& view)
{
    // Removes every copy of the pointer, although addView never adds a duplicate.
    std::erase (views, &view);
}

bool Patch::isViewActive (const PatchView& view) const
{
    return std::find (views.begin(), views.end(), &view) != views.end();
}

void Patch::sendMessageToViews (const choc::value::ValueView& message)
{
    for (auto* view : views)
        view->sendMessage (message);
}

void Patch::addMIDIMessage (uint32_t frameIndex, const void* data, uint32_t size) noexcept
{
    // Drops null, empty or longer-than-3-byte messages, and any message once 1024 are waiting.
    if (data == nullptr || size == 0 || size > 3 || numPendingMIDI == pendingMIDI.size())
        return;

    auto& message = pendingMIDI[numPendingMIDI++];
    message.frameIndex = frameIndex;
    message.size = static_cast<uint8_t> (size);
    std::memcpy (message.bytes, data, size);
    // Unused bytes are zeroed, so a short message never carries bytes from an earlier one.
    std::fill (message.bytes + size, message.bytes + 3, uint8_t (0));
}

void Patch::process (float* const* channels, uint32_t numFrames, const HandleMIDIMessageFn& midiOut) noexcept
{
    // Held for the whole block, so a renderer swap or setPlaybackParams waits for the block to
    // finish.
    std::lock_guard lock (processLock);

    if (auto* r = currentRenderer.load (std::memory_order_acquire); r != nullptr && r->performer != nullptr && ! r->errors.hasErrors())
    {
        try
        {
            r->performer->process (channels, processInputChannels, processOutputChannels, numFrames,
                                   std::span (pendingMIDI.data(), numPendingMIDI), midiOut);
        }
        catch (const std::exception& e)
        {
            std::cerr << "Exception thrown in audio process callback: " << e.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "Unknown exception thrown in audio process callback" << std::endl;
        }
    }

    // Cleared even when nothing was rendered, so queued MIDI never spills into a later block.
    numPendingMIDI = 0;
}

//==============================================================================
void enableWebViewPatchWorker (Patch& patch)
{
    // A web-view worker runs its script in a hidden web view, which arrives with the patch's web
    // view support; until then no context can be made and a patch that declares a worker reports
    // that its worker could not be started.
    patch.createContextForPatchWorker = [] (const std::string&) -> std::unique_ptr<Patch::WorkerContext> { return {}; };
}

} // namespace cmaj

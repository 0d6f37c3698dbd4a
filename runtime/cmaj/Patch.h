#pragma once

// A patch: the manifest it was loaded from, and the renderer (engine, performer and parameters)
// built from it for the current playback parameters.
//
// Threads: load, rebuild and unload run synchronously on the calling thread (one at a time; the
// owner must not overlap them). process and addMIDIMessage run on the audio thread. The current
// renderer (getCurrentRenderer) is for those threads and for owners that keep loads out while they
// read it. Every other thread reads the snapshot (getSnapshot): the manifest, parameter list and
// status, published whole once a swap has finished.
//
// Swapping renderers (load and rebuild): the callbacks run in this order on the loading thread:
//   statusChanged ("Loading: " and the manifest's file name), stopPlayback, patchChanged (after the
//   old renderer has been released), patchChanged (after the new one is installed), startPlayback
//   (only when the new renderer built without errors), statusChanged ("Loaded: " and the patch
//   name, or the build's errors).
// The patch calls them without holding its process lock. Owners use stopPlayback and startPlayback
// to keep the audio thread out of process while the renderer is swapped. A parameter value that
// changes on the old renderer while the new one builds (host automation, a page) is carried over
// to the new renderer at the swap, after stopPlayback.
//
// Client events: each renderer runs a client-event thread from its installation until it is
// released. Every change of a parameter (host automation on the audio thread, a host thread, a
// page) reaches every view on the list as a "param_value" message, and every event of an output
// event endpoint (other than MIDI) reaches handleOutputEvent, both on choc's message thread. The
// audio thread only writes to a fixed-size queue for this. The changes arrive in batches, paced
// by the client-event thread (ClientEventQueue.h), each batch's together (PatchView::sendMessages),
// each parameter with its latest value.

#include "cmaj/AudioMIDIPerformer.h"
#include "cmaj/DiagnosticMessageList.h"
#include "cmaj/Engine.h"
#include "cmaj/EndpointDetails.h"
#include "cmaj/PatchManifest.h"
#include "cmaj/PatchParameter.h"
#include "cmaj/PatchView.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cmaj
{

struct Patch
{
    /// No callbacks, playback parameters all 0, nothing loaded.
    Patch();
    /// Drops the renderer without calling any callback.
    ~Patch();

    Patch (const Patch&) = delete;
    Patch& operator= (const Patch&) = delete;

    //==============================================================================
    /// A status report: a text and the messages behind it (errors for a failed build).
    struct Status
    {
        std::string statusMessage;
        DiagnosticMessageList messages;
    };

    /// What to load: a manifest, and the initial value of each parameter by endpoint ID.
    /// Parameters not named start at their default.
    struct LoadParams
    {
        PatchManifest manifest;
        std::unordered_map<std::string, float> parameterValues;
    };

    /// The rate, block size and host channel counts that the renderer is built for.
    struct PlaybackParams
    {
        double sampleRate = 0;
        uint32_t blockSize = 0;
        uint32_t numInputChannels = 0;
        uint32_t numOutputChannels = 0;

        /// The rates compare as doubles, so a rate that is not a number is never equal.
        bool operator== (const PlaybackParams&) const = default;
    };

    /// Runs a manifest's patch worker script next to the patch.
    struct WorkerContext
    {
        virtual ~WorkerContext() = default;
        /// Starts the worker; called once, on the loading thread, after the renderer is installed.
        virtual void initialise (Patch&) = 0;
    };

    struct PatchRenderer;

    //==============================================================================
    // Callbacks. Empty by default (an empty one is skipped). Assign them on the thread that loads,
    // before the first load; each is called on the thread that loads, rebuilds or unloads.

    /// Processing must stop (and the block in flight finish) before this returns.
    std::function<void()> stopPlayback;
    /// Processing may resume.
    std::function<void()> startPlayback;
    /// The current renderer was dropped or replaced.
    std::function<void()> patchChanged;
    /// A new status.
    std::function<void (const Status&)> statusChanged;
    /// An event from an output event endpoint other than MIDI (frame within its host block,
    /// endpoint ID, value). Called on the message thread, through the client-event thread.
    std::function<void (uint64_t frame, std::string_view endpointID, const choc::value::ValueView&)> handleOutputEvent;
    /// Makes the context that runs a manifest's "worker" script; only called for a manifest that
    /// declares one. See enableWebViewPatchWorker.
    std::function<std::unique_ptr<WorkerContext> (const std::string& workerScript)> createContextForPatchWorker;

    /// Makes a new engine for each build. A load fails with an error status while it is empty.
    std::function<Engine()> createEngine;

    /// The host's description of itself (e.g. "VST3"), passed on to the patch's pages.
    std::string hostDescription;

    //==============================================================================
    const PlaybackParams& getPlaybackParams() const noexcept   { return playbackParams; }
    /// Stores the playback parameters; call rebuild() to build for them. Takes the process lock
    /// briefly (the channel counts are read by process), so don't call it from the audio thread.
    void setPlaybackParams (const PlaybackParams&);

    /// Builds a new renderer for the stored playback parameters from the last loaded manifest,
    /// re-read through its file functions (a failure there becomes an error status). Parameter
    /// values of the current renderer are carried over when it built without errors; otherwise the
    /// last load's initial values are used. Does nothing and returns false while the sample rate is
    /// not above 0 or the block size is 0, and before any load. Otherwise returns whether the new renderer built
    /// without errors. Allocates; not for the audio thread.
    bool rebuild();

    /// Loads synchronously: builds a renderer from the manifest, starts each parameter from
    /// `parameterValues` (snapped and clamped) or its default, installs it and reports through the
    /// callbacks (see the top of this file). Does nothing and returns false while the sample rate is
    /// not above 0 or the block size is 0. Returns whether the renderer built without errors.
    bool loadPatch (const LoadParams&);

    /// Starts the current renderer's sound afresh without rebuilding it: waits for a block in
    /// flight, resets the performer, queues every parameter's current value for it again (no
    /// callbacks, no announcements). The first block then renders as a new renderer's first block
    /// would (MIDI is only ever queued within a block). Calls no callback. Returns false, doing
    /// nothing, when there is no playable renderer or the performer refuses the reset.
    /// Not for the audio thread.
    bool resetPerformer();

    /// When there is a renderer: stopPlayback, releases the renderer (performer and engine),
    /// patchChanged, then statusChanged with an empty text and no messages. Never startPlayback.
    /// Without a renderer it does nothing.
    void unload();

    //==============================================================================
    /// The installed renderer, or null. Valid until the next load, rebuild or unload. Reading the
    /// pointer is lock-free and allocation-free.
    PatchRenderer* getCurrentRenderer() const noexcept   { return currentRenderer.load (std::memory_order_acquire); }
    bool isLoaded() const noexcept                       { return getCurrentRenderer() != nullptr; }
    /// A renderer is installed, has a performer and built without errors.
    bool isPlayable() const noexcept;

    /// What threads other than the loading and audio threads read of the patch: published whole
    /// after each load, rebuild, unload and status report, and never changed afterwards. Holding
    /// one keeps its manifest and parameters alive and holds up nobody: a parameter of a released
    /// renderer may still be set, and its value goes nowhere.
    struct Snapshot
    {
        /// The installed renderer's manifest, else the last load's (with its file functions); an
        /// empty manifest before any load. Never null.
        std::shared_ptr<const PatchManifest> manifest;
        bool hasRenderer = false;
        /// The installed renderer's parameters, in input order; none without a renderer. They are
        /// published after the patchChanged that follows their renderer's installation, so the
        /// callbacks that the owner gives them there are in place when another thread finds them.
        std::vector<std::shared_ptr<PatchParameter>> parameters;
        /// The last status reported.
        std::string statusText;
        bool statusIsError = false;

        /// The parameter with this endpoint ID, or null.
        std::shared_ptr<PatchParameter> findParameter (std::string_view endpointID) const;
        /// The manifest's "name" when there is a renderer and the name isn't empty, else
        /// "Cmajor Patch Loader".
        std::string getName() const;
        /// The manifest's "description" when there is a renderer, else empty.
        std::string getDescription() const;
        /// The manifest's "ID" when there is a renderer, else "cmajor".
        std::string getUID() const;
    };

    /// The latest snapshot. Any thread but the audio thread: it takes a small lock for a moment.
    std::shared_ptr<const Snapshot> getSnapshot() const;

    /// The latest snapshot's manifest.
    std::shared_ptr<const PatchManifest> getManifest() const    { return getSnapshot()->manifest; }
    std::string getName() const                                 { return getSnapshot()->getName(); }
    std::string getDescription() const                          { return getSnapshot()->getDescription(); }
    std::string getUID() const                                  { return getSnapshot()->getUID(); }
    std::shared_ptr<PatchParameter> findParameter (std::string_view endpointID) const   { return getSnapshot()->findParameter (endpointID); }

    //==============================================================================
    // Stored values: named values that the patch keeps across loads, in key order.
    // Message thread (or whichever thread loads); no lock.

    const std::map<std::string, choc::value::Value>& getStoredStateValues() const noexcept   { return storedStateValues; }
    /// Sets a value; an unchanged value does nothing, a void value removes the key. Returns whether
    /// anything changed.
    bool setStoredStateValue (const std::string& key, const choc::value::ValueView&);

    //==============================================================================
    // Views (message thread).

    /// Puts a view at the end of the list, unless it is on it already.
    void addView (PatchView&);
    /// Takes a view off the list (nothing happens when it isn't on it).
    void removeView (PatchView&);
    bool isViewActive (const PatchView&) const;
    /// Sends a page message to every view on the list, in list order.
    void sendMessageToViews (const choc::value::ValueView&);

    //==============================================================================
    // Audio thread.

    /// The most MIDI messages that can wait for the next process call; further ones are dropped.
    static constexpr size_t maxPendingMIDIMessages = 1024;

    /// Queues a MIDI message of 1 to 3 bytes for the next process call at this frame of its block;
    /// longer or empty messages are dropped. Same thread as process; allocates nothing.
    void addMIDIMessage (uint32_t frameIndex, const void* data, uint32_t size) noexcept;

    /// Renders one host block in place under the process lock: reads the stored number of input
    /// channels from `channels` and writes the stored number of output channels back. Delivers the
    /// queued MIDI and parameter events, and hands emitted MIDI to `midiOut`. Without a playable
    /// renderer it leaves the buffers untouched. An exception from the engine ends the block: its
    /// text goes to standard error as "Exception thrown in audio process callback: " and the text,
    /// or "Unknown exception thrown in audio process callback", and a line end.
    /// Allocates nothing and takes no other lock than the process lock and the event queue's spin lock.
    void process (float* const* channels, uint32_t numFrames, const HandleMIDIMessageFn& midiOut) noexcept;

private:
    struct ClientEventTarget;

    bool canBuild() const noexcept;
    bool buildAndInstall (LoadParams, bool rereadManifest);
    using ParameterValues = std::vector<std::pair<std::shared_ptr<PatchParameter>, float>>;
    void installRenderer (std::unique_ptr<PatchRenderer>, const ParameterValues& valuesAtStart);
    /// Stops the client-event thread, takes the renderer away from the audio thread and releases it.
    void releaseRenderer();
    void publishRenderer (std::unique_ptr<PatchRenderer>);
    /// Publishes a snapshot of the installed renderer, the manifest and the status; with
    /// `installedParameters` false it keeps the parameters of the snapshot before it.
    void publishSnapshot (bool installedParameters = true);
    void reportStatus (std::string text, DiagnosticMessageList);
    void deliverClientEvents (const ClientEventQueue::Batch&);

    PlaybackParams playbackParams;
    std::unique_ptr<PatchRenderer> renderer;
    std::atomic<PatchRenderer*> currentRenderer { nullptr };
    std::unique_ptr<LoadParams> lastLoadParams;
    std::unique_ptr<WorkerContext> workerContext;
    std::map<std::string, choc::value::Value> storedStateValues;
    std::vector<PatchView*> views;

    /// Reached by the client-event threads' posted deliveries; cleared when the patch goes.
    std::shared_ptr<ClientEventTarget> clientEventTarget;

    /// The manifest of the last load (loading thread), and the last status.
    std::shared_ptr<const PatchManifest> lastManifest = std::make_shared<const PatchManifest>();
    std::string statusText;
    bool statusIsError = false;

    mutable std::mutex snapshotLock;
    std::shared_ptr<const Snapshot> snapshot;

    /// The renderer's process lock: held by process for a whole block, and by a renderer swap and
    /// setPlaybackParams for a moment.
    std::mutex processLock;
    uint32_t processInputChannels = 0, processOutputChannels = 0;

    std::array<MIDIInputMessage, maxPendingMIDIMessages> pendingMIDI;
    size_t numPendingMIDI = 0;
};

//==============================================================================
/// What a patch builds from a manifest for one set of playback parameters. Everything is fixed once
/// built; only the parameters' values and the performer's state change afterwards.
struct Patch::PatchRenderer
{
    /// Builds the engine and performer, first re-reading the manifest when `rereadManifest` is set.
    /// Failures don't throw: they are collected in `errors`.
    PatchRenderer (PatchManifest, const PlaybackParams&, const std::function<Engine()>& createEngine, bool rereadManifest);
    /// Stops the client-event thread first.
    ~PatchRenderer();

    /// Starts the client-event thread of the performer (when there is one), handing each batch to `deliver`.
    void startClientEvents (ClientEventQueue::DeliverFn deliver);
    void stopClientEvents();

    /// A copy of the manifest it was built from, with its file functions.
    PatchManifest manifest;
    /// The playback parameters it was built for.
    PlaybackParams playbackParams;

    Engine engine;
    /// What the engine reported after linking (often nothing).
    std::string buildLog;
    /// Null when the build failed before a performer was made.
    std::shared_ptr<AudioMIDIPerformer> performer;
    DiagnosticMessageList errors;

    /// The engine's endpoints, with their handles.
    EndpointDetailsList inputEndpoints, outputEndpoints;

    /// One parameter per "parameter" input endpoint, in input order.
    std::vector<std::shared_ptr<PatchParameter>> parameterList;

    /// The performer's latency in frames.
    double latency = 0;

    /// An input endpoint recognised as a timeline endpoint by the structure name of its data type,
    /// with a value of that structure that the owner fills and posts each block.
    struct TimelineEndpoint
    {
        std::string endpointID;   ///< empty when the engine has no such endpoint
        choc::value::Value value;

        explicit operator bool() const noexcept   { return ! endpointID.empty(); }
    };

    TimelineEndpoint timeSignature;   ///< "TimeSignature": "numerator", "denominator" (int32)
    TimelineEndpoint tempo;           ///< "Tempo": "bpm" (float32)
    TimelineEndpoint transportState;  ///< "TransportState": "flags" (int32: 1 playing, 2 recording, 4 looping)
    TimelineEndpoint position;        ///< "Position": "frameIndex" (int64), "quarterNote", "barStartQuarterNote" (float64)
    bool hasTimelineEndpoints = false;

    bool hasMIDIInput = false, hasMIDIOutput = false;
    /// Audio channels over all output streams.
    uint32_t numAudioOutputChannels = 0;

private:
    void build (const std::function<Engine()>& createEngine);
    void findTimelineEndpoints();
};

//==============================================================================
/// Installs the runtime's factory of web-view worker contexts as the patch's
/// createContextForPatchWorker.
void enableWebViewPatchWorker (Patch&);

} // namespace cmaj

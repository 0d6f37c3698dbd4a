/*
 * Builds a patch renderer from a manifest and an engine factory, and starts or stops its client
 * events. Every failure while building is added to `errors` and ends the build early, and the
 * constructor turns exceptions into errors too, so a failed renderer is still constructed but has
 * no performer. A successful build sets up the engine's build settings, then loads and links the
 * program. It then resolves a handle for each endpoint, creates the shared performer with its
 * parameters, and finally records the MIDI flags, the output channel count and the timeline
 * endpoints.
 */
#include "cmaj/Patch.h"
#include "choc/JSON.h"

#include <algorithm>

namespace cmaj
{

namespace
{
    /// Takes over an engine's text result; a non-empty one is a message about the build.
    void addEngineMessage (DiagnosticMessageList& errors, choc::com::String* text)
    {
        // A non-empty text from the engine counts as an error, and the `hasErrors` checks that
        // follow stop the build.
        if (auto message = choc::com::takeString (text); ! message.empty())
            errors.addError (std::move (message));
    }
}

Patch::PatchRenderer::PatchRenderer (PatchManifest m, const PlaybackParams& params,
                                     const std::function<Engine()>& createEngine, bool rereadManifest)
    : manifest (std::move (m)), playbackParams (params)
{
    // The manifest reload and the build can throw, for example when a JSON text fails to parse,
    // and each exception becomes one error message.
    try
    {
        if (rereadManifest)
            manifest.reload();

        build (createEngine);
    }
    catch (const std::exception& e)
    {
        errors.addError (e.what());
    }
    catch (...)
    {
        errors.addError ("Unknown error while building the patch");
    }
}

Patch::PatchRenderer::~PatchRenderer()
{
    stopClientEvents();
}

void Patch::PatchRenderer::startClientEvents (ClientEventQueue::DeliverFn deliver)
{
    // After a failed build there is no performer, so there is no queue to start.
    if (performer == nullptr)
        return;

    // The queue gets raw pointers, while parameterList keeps the shared objects. The destructor
    // calls stopClientEvents before any member is destroyed.
    std::vector<PatchParameter*> parameters;

    for (auto& p : parameterList)
        parameters.push_back (p.get());

    performer->getClientEventQueue().start (std::move (parameters), outputEndpoints, std::move (deliver));
}

void Patch::PatchRenderer::stopClientEvents()
{
    if (performer != nullptr)
        performer->getClientEventQueue().stop();
}

void Patch::PatchRenderer::build (const std::function<Engine()>& createEngine)
{
    // Each early return leaves the error behind with no performer created.
    if (manifest.needsToBuildSource)
        return errors.addError ("This runtime has no compiler: the patch needs a ready-made engine");

    if (! createEngine)
        return errors.addError ("No engine factory has been set");

    engine = createEngine();

    if (! engine)
        return errors.addError ("The engine factory returned no engine");

    auto& e = *engine.engine;

    // The engine's existing settings are kept and only three members are overwritten. Empty or
    // non-object settings text starts from an empty object.
    auto previousSettings = choc::com::takeString (e.getBuildSettings());
    auto settings = previousSettings.empty() ? choc::value::Value() : choc::json::parse (previousSettings);

    if (! settings.isObject())
        settings = choc::value::createObject();

    settings.setMember ("frequency", playbackParams.sampleRate);
    // The block size is capped at the int32 maximum so the cast can't turn negative: 0x80000000
    // becomes 0x7fffffff.
    settings.setMember ("maxBlockSize", static_cast<int32_t> (std::min<uint32_t> (playbackParams.blockSize, 0x7fffffff)));
    settings.setMember ("mainProcessor", manifest.mainProcessor);
    e.setBuildSettings (choc::json::toString (settings).c_str());

    addEngineMessage (errors, e.load (nullptr, nullptr, nullptr, nullptr));

    if (errors.hasErrors())
        return;

    if (! e.isLoaded())
        return errors.addError ("The engine failed to load its program");

    // The endpoint lists come from the program details that the loaded engine reports.
    auto details = choc::json::parse (choc::com::takeString (e.getProgramDetails()));
    inputEndpoints = readEndpointList (details["inputs"], true);
    outputEndpoints = readEndpointList (details["outputs"], false);

    // Inputs get their handles first, then outputs. Handle 0 is taken as no handle and stops the
    // build at that endpoint.
    for (auto* list : { &inputEndpoints, &outputEndpoints })
    {
        for (auto& endpoint : *list)
        {
            if (! e.isLoaded())
                return errors.addError ("The engine was unloaded while it was being built");

            endpoint.handle = e.getEndpointHandle (endpoint.endpointID.c_str());

            if (endpoint.handle == 0)
                return errors.addError ("The engine has no handle for the endpoint \"" + endpoint.endpointID + "\"");
        }
    }

    // Linking runs only when the engine is loaded and not yet linked.
    if (e.isLoaded() && ! e.isLinked())
        addEngineMessage (errors, e.link (nullptr));

    if (errors.hasErrors())
        return;

    buildLog = choc::com::takeString (e.getLastBuildLog());

    auto newPerformer = choc::com::Ptr<PerformerInterface>::adopt (e.createPerformer());

    if (! newPerformer)
        return errors.addError ("The engine could not create a performer");

    // This one performer is shared with every PatchParameter created below.
    performer = std::make_shared<AudioMIDIPerformer> (std::move (newPerformer), inputEndpoints, outputEndpoints);
    latency = performer->getLatency();

    // Only input endpoints that are parameters become PatchParameters, in input order. The MIDI
    // flags are true when any endpoint on that side is MIDI.
    for (auto& endpoint : inputEndpoints)
    {
        if (endpoint.isParameter())
            parameterList.push_back (std::make_shared<PatchParameter> (performer, endpoint));

        hasMIDIInput = hasMIDIInput || endpoint.isMIDI();
    }

    for (auto& endpoint : outputEndpoints)
        hasMIDIOutput = hasMIDIOutput || endpoint.isMIDI();

    numAudioOutputChannels = countAudioChannels (outputEndpoints);
    findTimelineEndpoints();
}

// Each input event endpoint's data types are checked in order, and a kind is filled only while its
// endpoint still tests false. The first endpoint and type whose class name contains the structure
// name therefore wins. Its zero value at the same index becomes the starting value.
void Patch::PatchRenderer::findTimelineEndpoints()
{
    // Kind holds references, so writing through `kind.endpoint` sets the renderer's own members.
    struct Kind { const char* structureName; TimelineEndpoint& endpoint; };

    Kind kinds[] = { { "TimeSignature",  timeSignature },
                     { "Tempo",          tempo },
                     { "TransportState", transportState },
                     { "Position",       position } };

    for (auto& endpoint : inputEndpoints)
    {
        if (! endpoint.isEvent())
            continue;

        for (size_t i = 0; i < endpoint.dataTypes.size(); ++i)
        {
            for (auto& kind : kinds)
            {
                if (! kind.endpoint && endpoint.dataTypes[i].isObject()
                     && endpoint.dataTypes[i].isObjectWithClassNameContaining (kind.structureName))
                {
                    kind.endpoint.endpointID = endpoint.endpointID;
                    kind.endpoint.value = endpoint.zeroValues[i];
                    hasTimelineEndpoints = true;
                }
            }
        }
    }
}

} // namespace cmaj

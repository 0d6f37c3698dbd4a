/*
 * Shared fixtures for the runtime tests: the test manifest text, a virtual-file loader, patch
 * setup for views and an engine factory that wraps the real engine. RecordingEngine forwards each
 * engine call to the real engine, but it appends options.extraInputs and extraOutputs to the
 * program details and numbers them from 100 up. The RecordingPerformer it creates logs calls into
 * a PerformerCallLog, keeps writes to the extra handles away from the real performer, and replays
 * scripted events on them. Options and log are held by reference, so they must outlive every
 * engine and performer the factory makes.
 */
#include "TestPatch.h"
#include "engine/MurkEngine.h"
#include "choc/JSON.h"
#include "choc/MessageLoop.h"

#include <sstream>

namespace murk::test
{

// Its view section is what the first test reads back; "Murk" appears quoted only in the name,
// which one test relies on to rename the patch.
const char* const testManifestJSON = R"({
  "CmajorVersion": 1,
  "ID": "com.example.murk",
  "version": "1.0.0",
  "name": "Murk",
  "description": "Lo-fi Tape Saturation & Wobble",
  "category": "fx",
  "manufacturer": "Test Maker",
  "source": "Murk.cmajor",
  "view": { "src": "view.js", "width": 715, "height": 400, "resizable": false }
})";

void VirtualFiles::initialise (cmaj::PatchManifest& manifest, const std::string& manifestFile) const
{
    // The lambdas capture this copy, so they keep working after the VirtualFiles object is gone,
    // as with the temporary in createTestLoadParams.
    auto files = this->files;

    // The virtual files hold no source to compile, so the manifest is told not to build one.
    manifest.needsToBuildSource = false;
    // The four callbacks read a file, map a name to itself as its full path, give every file a
    // default time and say whether a name exists.
    manifest.initialiseWithVirtualFile (manifestFile,
        [files] (const std::string& name) -> std::shared_ptr<std::istream>
        {
            // Known names get a fresh stream over their text, so each read starts at the
            // beginning; unknown names get a null pointer.
            if (auto f = files.find (name); f != files.end())
                return std::make_shared<std::istringstream> (f->second, std::ios::binary | std::ios::in);

            return {};
        },
        [] (const std::string& name) { return name; },
        [] (const std::string&) { return std::filesystem::file_time_type(); },
        [files] (const std::string& name) { return files.count (name) != 0; });
}

cmaj::Patch::LoadParams createTestLoadParams()
{
    cmaj::Patch::LoadParams params;
    // The manifest and a one-line view.js match the view section of the manifest.
    VirtualFiles { { { "Test.cmajorpatch", testManifestJSON }, { "view.js", "export default 0;" } } }
        .initialise (params.manifest, "Test.cmajorpatch");
    return params;
}

// Starts the message loop, uses the real engine unless a factory is given, and sets a block size
// of 512 for the view tests.
void prepareForViews (cmaj::Patch& patch, std::function<cmaj::Engine()> createEngine)
{
    choc::messageloop::initialise();
    patch.createEngine = createEngine ? std::move (createEngine) : performer::createEngine;
    patch.hostDescription = "Test Host";
    patch.setPlaybackParams ({ 44100, 512, 2, 2 });
}

namespace
{
    // Extra endpoints are numbered from here, inputs first, then outputs; isExtra treats any
    // handle at or above it as extra.
    constexpr cmaj::EndpointHandle firstExtraHandle = 100;

    struct RecordingPerformer final : public choc::com::ObjectWithAtomicRefCount<cmaj::PerformerInterface, RecordingPerformer>
    {
        RecordingPerformer (cmaj::PerformerInterface* p, RecordingEngineOptions& o, PerformerCallLog& l,
                            std::vector<cmaj::EndpointHandle> midiOut)
            : inner (choc::com::Ptr<cmaj::PerformerInterface>::adopt (p)), options (o), log (l), midiOutputs (std::move (midiOut)) {}

        bool isExtra (cmaj::EndpointHandle h) const   { return h >= firstExtraHandle; }

        cmaj::Result setBlockSize (uint32_t n) override
        {
            log.calls.push_back ({ PerformerCall::Kind::setBlockSize, 0, n });
            return inner->setBlockSize (n);
        }

        cmaj::Result setInputFrames (cmaj::EndpointHandle h, const void* data, uint32_t n) override
        {
            log.calls.push_back ({ PerformerCall::Kind::setInputFrames, h, n });
            return inner->setInputFrames (h, data, n);
        }

        // The first four bytes are logged as a float; for extra handles the call stops here and
        // returns 0, since the real performer has no such endpoint.
        cmaj::Result setInputValue (cmaj::EndpointHandle h, const void* data, uint32_t frames) override
        {
            float f;
            std::memcpy (&f, data, 4);
            log.calls.push_back ({ PerformerCall::Kind::setInputValue, h, frames, f });
            return isExtra (h) ? 0 : inner->setInputValue (h, data, frames);
        }

        cmaj::Result addInputEvent (cmaj::EndpointHandle h, uint32_t typeIndex, const void* data) override
        {
            uint32_t bits;
            float f;
            // The same four bytes are logged both as raw bits and as a float, so a test can check
            // either an integer or a float value.
            std::memcpy (&bits, data, 4);
            std::memcpy (&f, data, 4);
            log.calls.push_back ({ PerformerCall::Kind::addInputEvent, h, bits, f });
            return isExtra (h) ? 0 : inner->addInputEvent (h, typeIndex, data);
        }

        void copyOutputValue (cmaj::EndpointHandle h, void* d) override   { inner->copyOutputValue (h, d); }

        cmaj::Result copyOutputFrames (cmaj::EndpointHandle h, void* d, uint32_t n) override
        {
            log.calls.push_back ({ PerformerCall::Kind::copyOutputFrames, h, n });
            return inner->copyOutputFrames (h, d, n);
        }

        // Engine handles go to the real performer; extra ones replay the scripted pairs, picking
        // the MIDI list when the handle is a "midi out" output, with type index 0.
        void iterateOutputEvents (cmaj::EndpointHandle h, void* context, cmaj::HandleOutputEventCallback callback) override
        {
            if (! isExtra (h))
                return inner->iterateOutputEvents (h, context, callback);

            bool isMIDI = std::find (midiOutputs.begin(), midiOutputs.end(), h) != midiOutputs.end();

            for (auto& [frame, packed] : isMIDI ? options.emittedMIDI : options.emittedEvents)
                callback (context, h, 0, frame, &packed, sizeof (packed));
        }

        cmaj::Result reset() override   { return inner->reset(); }

        // onAdvance gets a count that starts at 0 and is called before the real advance.
        cmaj::Result advance() override
        {
            log.calls.push_back ({ PerformerCall::Kind::advance });

            if (options.onAdvance)
                options.onAdvance (advanceCount++);

            return inner->advance();
        }

        const char* getStringForHandle (uint32_t h, size_t& n) override   { return inner->getStringForHandle (h, n); }
        uint32_t getXRuns() override             { return inner->getXRuns(); }
        uint32_t getMaximumBlockSize() override  { return inner->getMaximumBlockSize(); }
        uint32_t getEventBufferSize() override   { return inner->getEventBufferSize(); }
        double getLatency() override             { return inner->getLatency(); }
        const char* getRuntimeError() override   { return inner->getRuntimeError(); }

        choc::com::Ptr<cmaj::PerformerInterface> inner;
        RecordingEngineOptions& options;
        PerformerCallLog& log;
        std::vector<cmaj::EndpointHandle> midiOutputs;
        uint32_t advanceCount = 0;
    };

    struct RecordingEngine final : public choc::com::ObjectWithAtomicRefCount<cmaj::EngineInterface, RecordingEngine>
    {
        RecordingEngine (RecordingEngineOptions& o, PerformerCallLog& l)
            : inner (performer::createEngine()), options (o), log (l) {}

        choc::com::String* getBuildSettings() override   { return inner.engine->getBuildSettings(); }
        void setBuildSettings (const char* s) override   { inner.engine->setBuildSettings (s); }

        choc::com::String* load (cmaj::ProgramInterface* p, void* c, cmaj::HandleRequestExternalVariable v,
                                 cmaj::HandleRequestExternalFunction f) override   { return inner.engine->load (p, c, v, f); }

        bool setExternalVariable (const char* n, const void* d, size_t s) override  { return inner.engine->setExternalVariable (n, d, s); }
        void unload() override   { inner.engine->unload(); }

        // The real details are parsed, each extra JSON string is appended to its inputs or outputs
        // array, and the result is written back as text.
        choc::com::String* getProgramDetails() override
        {
            auto details = choc::json::parse (choc::com::takeString (inner.engine->getProgramDetails()));

            for (auto& e : options.extraInputs)
                details.getMember ("inputs").addArrayElement (choc::json::parse (e));

            for (auto& e : options.extraOutputs)
                details.getMember ("outputs").addArrayElement (choc::json::parse (e));

            return choc::com::createRawString (choc::json::toString (details, true));
        }

        // Handles follow list order: with one extra input and one extra output, the input gets 100
        // and the output 101; IDs not found go to the real engine.
        cmaj::EndpointHandle getEndpointHandle (const char* id) override
        {
            auto handle = firstExtraHandle;

            for (auto* list : { &options.extraInputs, &options.extraOutputs })
                for (auto& e : *list)
                {
                    if (choc::json::parse (e)["endpointID"]->getString() == id)
                        return handle;

                    ++handle;
                }

            return inner.engine->getEndpointHandle (id);
        }

        choc::com::String* link (cmaj::CacheDatabaseInterface* c) override   { return inner.engine->link (c); }

        cmaj::PerformerInterface* createPerformer() override
        {
            std::vector<cmaj::EndpointHandle> midiOutputs;
            // Outputs start after the inputs, matching getEndpointHandle: with two extra inputs
            // the first output is 102.
            auto handle = static_cast<cmaj::EndpointHandle> (firstExtraHandle + options.extraInputs.size());

            for (auto& e : options.extraOutputs)
            {
                if (choc::json::parse (e)["purpose"]->getWithDefault<std::string> ({}) == "midi out")
                    midiOutputs.push_back (handle);

                ++handle;
            }

            return new RecordingPerformer (inner.engine->createPerformer(), options, log, std::move (midiOutputs));
        }

        choc::com::String* getLastBuildLog() override   { return inner.engine->getLastBuildLog(); }
        bool isLoaded() override   { return inner.engine->isLoaded(); }
        bool isLinked() override   { return inner.engine->isLinked(); }
        void reservedSlot() override   { inner.engine->reservedSlot(); }
        const char* reservedText() override   { return inner.engine->reservedText(); }

        cmaj::Engine inner;
        RecordingEngineOptions& options;
        PerformerCallLog& log;
    };
}

std::function<cmaj::Engine()> createRecordingEngineFactory (RecordingEngineOptions& options, PerformerCallLog& log)
{
    // Options and log are captured by reference, so a test's locals have to outlive the patch that
    // calls this factory.
    return [&options, &log]
    {
        cmaj::Engine e;
        e.engine = choc::com::Ptr<cmaj::EngineInterface>::adopt (new RecordingEngine (options, log));
        return e;
    };
}

} // namespace murk::test

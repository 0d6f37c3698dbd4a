#include "FakeEngine.h"
#include "choc/JSON.h"

#include <cstring>

namespace murk::test
{

namespace
{
    struct FakePerformer : public choc::com::ObjectWithAtomicRefCount<cmaj::PerformerInterface, FakePerformer>
    {
        FakePerformer (std::shared_ptr<const FakeEngineSpec> s, cmaj::EndpointHandle midiOut, std::vector<std::string> ids)
            : spec (std::move (s)), midiOutHandle (midiOut), endpointIDs (std::move (ids)) {}

        cmaj::Result setBlockSize (uint32_t n) override                                  { blockSize = n; return 0; }
        cmaj::Result setInputFrames (cmaj::EndpointHandle, const void*, uint32_t) override { return 0; }
        cmaj::Result setInputValue (cmaj::EndpointHandle, const void*, uint32_t) override  { return 0; }
        cmaj::Result addInputEvent (cmaj::EndpointHandle handle, uint32_t, const void* data) override
        {
            // Handle h names endpointIDs[h - 1]; handle 0 and handles past the list are ignored.
            if (handle == 0 || handle > endpointIDs.size())
                return 0;

            // Copies the first `size` bytes of the event data. An ID that appears twice in
            // endpointsToRecord is recorded twice for each event.
            for (auto& [id, size] : spec->endpointsToRecord)
                if (id == endpointIDs[handle - 1])
                    spec->received->push_back ({ id, std::vector<uint8_t> (static_cast<const uint8_t*> (data),
                                                                          static_cast<const uint8_t*> (data) + size) });

            return 0;
        }
        void copyOutputValue (cmaj::EndpointHandle, void*) override                       {}

        cmaj::Result copyOutputFrames (cmaj::EndpointHandle, void* destination, uint32_t numFrames) override
        {
            // Zeroes numFrames stereo float frames whatever the endpoint is, for example 128
            // frames clears 1024 bytes.
            std::memset (destination, 0, numFrames * 2 * sizeof (float));
            return 0;
        }

        void iterateOutputEvents (cmaj::EndpointHandle handle, void* context, cmaj::HandleOutputEventCallback callback) override
        {
            if (handle != midiOutHandle)
                return;

            // The same events are repeated in every block. Any event whose frame does not fit the
            // current block is skipped; with 128-frame blocks an event at frame 200 never appears,
            // while one at frame 5 appears in each block.
            for (auto& event : spec->midiToEmit)
            {
                if (event.frame >= blockSize)
                    continue;

                // Packs the three bytes into one int32 with the first byte highest, so {1, 2, 3}
                // becomes 0x010203, which is 66051. This matches the int32 "message" member that
                // midiEvent declares.
                int32_t packed = (event.bytes[0] << 16) | (event.bytes[1] << 8) | event.bytes[2];
                callback (context, handle, 0, event.frame, &packed, sizeof (packed));
            }
        }

        cmaj::Result reset() override     { return 0; }
        cmaj::Result advance() override   { return 0; }

        const char* getStringForHandle (uint32_t, size_t& length) override   { length = 0; return ""; }
        uint32_t getXRuns() override               { return 0; }
        uint32_t getMaximumBlockSize() override    { return 512; }
        uint32_t getEventBufferSize() override     { return 32; }
        double getLatency() override               { return spec->latency; }
        const char* getRuntimeError() override     { return nullptr; }

        std::shared_ptr<const FakeEngineSpec> spec;
        cmaj::EndpointHandle midiOutHandle;
        std::vector<std::string> endpointIDs;
        uint32_t blockSize = 0;
    };

    struct FakeEngine : public choc::com::ObjectWithAtomicRefCount<cmaj::EngineInterface, FakeEngine>
    {
        explicit FakeEngine (std::shared_ptr<const FakeEngineSpec> s) : spec (std::move (s))
        {
            // Handles are positions in this list, so its order decides every endpoint handle.
            auto details = choc::json::parse (spec->programDetails);

            // Inputs come before outputs; for example, inputs in, a, b, c and output out get the
            // handles 1 to 5 in that order.
            for (auto list : { "inputs", "outputs" })
                for (uint32_t i = 0; i < details[list].value().size(); ++i)
                    endpointIDs.emplace_back (details[list][i]["endpointID"]->getString());
        }

        choc::com::String* getBuildSettings() override           { return nullptr; }
        void setBuildSettings (const char*) override              {}
        choc::com::String* load (cmaj::ProgramInterface*, void*, cmaj::HandleRequestExternalVariable,
                                 cmaj::HandleRequestExternalFunction) override
        {
            // onLoad runs before the engine counts as loaded, so a test that blocks inside it
            // holds the whole build on the loading thread.
            if (spec->onLoad)
                spec->onLoad();

            loaded = true;
            return nullptr;
        }

        bool setExternalVariable (const char*, const void*, size_t) override      { return false; }
        void unload() override                                    { loaded = false; }
        choc::com::String* getProgramDetails() override           { return choc::com::createRawString (spec->programDetails); }

        cmaj::EndpointHandle getEndpointHandle (const char* endpointID) override
        {
            // The first match wins, and a null or unknown ID gives 0, which addInputEvent ignores.
            for (size_t i = 0; i < endpointIDs.size(); ++i)
                if (endpointID != nullptr && endpointIDs[i] == endpointID)
                    return static_cast<cmaj::EndpointHandle> (i + 1);

            return 0;
        }

        choc::com::String* link (cmaj::CacheDatabaseInterface*) override   { linked = true; return nullptr; }

        cmaj::PerformerInterface* createPerformer() override
        {
            // The "midiOut" handle is looked up when each performer is created and passed to it
            // with a copy of the ID list.
            return new FakePerformer (spec, getEndpointHandle ("midiOut"), endpointIDs);
        }

        choc::com::String* getLastBuildLog() override   { return nullptr; }
        bool isLoaded() override                        { return loaded; }
        bool isLinked() override                        { return linked; }
        void reservedSlot() override                    {}
        const char* reservedText() override             { return ""; }

        std::shared_ptr<const FakeEngineSpec> spec;
        std::vector<std::string> endpointIDs;
        bool loaded = false, linked = false;
    };
}

cmaj::Engine createFakeEngine (std::shared_ptr<const FakeEngineSpec> spec)
{
    cmaj::Engine engine;
    // adopt takes over the single reference that new creates, without adding one.
    engine.engine = choc::com::Ptr<cmaj::EngineInterface>::adopt (new FakeEngine (std::move (spec)));
    return engine;
}

std::string stereoStream (const std::string& id)
{
    return R"({"endpointID": ")" + id + R"(", "endpointType": "stream", "dataType": {"type": "vector", "element": {"type": "float32"}, "size": 2}})";
}

std::string parameterEvent (const std::string& id, const std::string& annotationMembers)
{
    return R"({"endpointID": ")" + id + R"(", "endpointType": "event", "dataType": {"type": "float32"}, "purpose": "parameter", "annotation": {)"
             + annotationMembers + "}}";
}

std::string midiEvent (const std::string& id, bool isInput)
{
    // The purpose text chooses between a MIDI input and a MIDI output, and the payload is a
    // Message object with one int32 member.
    return R"({"endpointID": ")" + id + R"(", "endpointType": "event", "purpose": ")" + (isInput ? "midi in" : "midi out")
             + R"(", "dataType": {"type": "object", "class": "Message", "members": {"message": {"type": "int32"}}}})";
}

std::string structureEvent (const std::string& id, const std::string& className, const std::string& members)
{
    // The members text is spliced in raw, so it must be valid JSON object members without braces.
    return R"({"endpointID": ")" + id + R"(", "endpointType": "event", "dataType": {"type": "object", "class": ")" + className
             + R"(", "members": {)" + members + "}}}";
}

std::string programDetails (const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    // Joins the items with ", "; for example {A, B, C} gives "A, B, C", and an empty list gives an
    // empty string.
    auto join = [] (const std::vector<std::string>& items)
    {
        std::string text;

        for (auto& item : items)
            text += (text.empty() ? "" : ", ") + item;

        return text;
    };

    // For example, one input X and no outputs give {"mainProcessor": "Test", "inputs": [X],
    // "outputs": []}.
    return R"({"mainProcessor": "Test", "inputs": [)" + join (inputs) + R"(], "outputs": [)" + join (outputs) + "]}";
}

} // namespace murk::test

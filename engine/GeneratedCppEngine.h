#pragma once

// An engine over a ready-made processing class: the runtime hands it build settings, has it "load"
// and "link" (there is nothing to compile), asks it for its program details and endpoint handles,
// and creates performers that run the class block by block.
//
// `GeneratedClass` provides: getProgramDetails(), getEndpointHandle (name, length),
// maxFramesPerBlock, eventBufferSize, and the members initialise, addEvent, setInputFrames, run,
// copyOutputFrames, copyOutputValue and iterateOutputEvents (see performer::Murk).

#include "cmaj/EngineInterface.h"
#include "choc/JSON.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace cmaj
{

template <typename GeneratedClass>
struct GeneratedCppEngine final : public choc::com::ObjectWithAtomicRefCount<EngineInterface, GeneratedCppEngine<GeneratedClass>>
{
    /// One running instance of the class.
    struct Performer final : public choc::com::ObjectWithAtomicRefCount<PerformerInterface, Performer>
    {
        /// Throws what the class's initialise() throws for a rate it refuses.
        Performer (int32_t newSessionID, double newFrequency)
            : sessionID (newSessionID), frequency (newFrequency)
        {
            state.initialise (sessionID, frequency);
        }

        Result setBlockSize (uint32_t numFrames) override
        {
            blockSize = std::min (numFrames, GeneratedClass::maxFramesPerBlock);
            return 0;
        }

        Result setInputFrames (EndpointHandle handle, const void* frameData, uint32_t numFrames) override
        {
            state.setInputFrames (handle, frameData, numFrames, blockSize);
            return 0;
        }

        Result setInputValue (EndpointHandle, const void*, uint32_t) override   { return 0; }

        Result addInputEvent (EndpointHandle handle, uint32_t, const void* eventData) override
        {
            state.addEvent (handle, eventData);
            return 0;
        }

        void copyOutputValue (EndpointHandle handle, void* destination) override  { state.copyOutputValue (handle, destination); }

        Result copyOutputFrames (EndpointHandle handle, void* destination, uint32_t numFrames) override
        {
            state.copyOutputFrames (handle, destination, numFrames);
            return 0;
        }

        void iterateOutputEvents (EndpointHandle handle, void*, HandleOutputEventCallback) override  { state.iterateOutputEvents (handle); }

        Result reset() override
        {
            state.initialise (sessionID, frequency);
            return 0;
        }

        Result advance() override
        {
            state.run (blockSize);
            return 0;
        }

        const char* getStringForHandle (uint32_t, size_t& stringLength) override
        {
            stringLength = 0;
            return "";
        }

        uint32_t getXRuns() override               { return xruns; }
        uint32_t getMaximumBlockSize() override    { return GeneratedClass::maxFramesPerBlock; }
        uint32_t getEventBufferSize() override     { return GeneratedClass::eventBufferSize; }
        double getLatency() override               { return 0.0; }
        const char* getRuntimeError() override     { return nullptr; }

        GeneratedClass state {};
        uint32_t blockSize = 1;
        uint32_t xruns = 0;
        int32_t sessionID;
        double frequency;
    };

    choc::com::String* getBuildSettings() override
    {
        return choc::com::createRawString (buildSettings.isObject() ? choc::json::toString (buildSettings, true) : std::string());
    }

    /// Keeps the settings, always with "maxBlockSize" = the class's own limit. Text that isn't
    /// JSON throws the parser's error and keeps the previous settings.
    void setBuildSettings (const char* settingsJSON) override
    {
        buildSettings = choc::json::parse (settingsJSON != nullptr ? settingsJSON : "");

        if (! buildSettings.isObject())
            buildSettings = choc::value::createObject();

        buildSettings.setMember ("maxBlockSize", static_cast<int32_t> (GeneratedClass::maxFramesPerBlock));
    }

    choc::com::String* load (ProgramInterface*, void*, HandleRequestExternalVariable, HandleRequestExternalFunction) override
    {
        loaded = true;
        linked = false;
        return nullptr;
    }

    bool setExternalVariable (const char*, const void*, size_t) override   { return false; }

    void unload() override
    {
        loaded = false;
        linked = false;
    }

    choc::com::String* getProgramDetails() override
    {
        return choc::com::createRawString (std::string (GeneratedClass::getProgramDetails()));
    }

    EndpointHandle getEndpointHandle (const char* endpointID) override
    {
        if (endpointID == nullptr)
            return 0;

        return GeneratedClass::getEndpointHandle (endpointID, std::strlen (endpointID));
    }

    choc::com::String* link (CacheDatabaseInterface*) override
    {
        loaded = true;
        linked = true;
        return nullptr;
    }

    /// The rate comes from "frequency" (44100 when it is missing, not a number or 1 or less) and
    /// the session from "sessionID" (a random one from 1 to 1048576 when missing or 0).
    PerformerInterface* createPerformer() override
    {
        auto frequency = std::clamp (readNumber<double> ("frequency"), 1.0, 1000000.0);
        auto sessionID = readNumber<int32_t> ("sessionID");

        if (sessionID == 0)
            sessionID = createRandomSessionID();

        return new Performer (sessionID, frequency > 1.0 ? frequency : 44100.0);
    }

    choc::com::String* getLastBuildLog() override   { return nullptr; }
    bool isLoaded() override                        { return loaded; }
    bool isLinked() override                        { return linked; }
    void reservedSlot() override                    {}
    const char* reservedText() override             { return ""; }

    choc::value::Value buildSettings;
    bool loaded = false;
    bool linked = false;

private:
    /// A numeric member of the build settings, or 0 when it is missing or not a number.
    template <typename Number>
    Number readNumber (const char* name) const
    {
        if (! buildSettings.isObject() || ! buildSettings.hasObjectMember (name))
            return 0;

        const choc::value::Value& member = buildSettings[name];
        return member.isNumber() ? member.get<Number>() : Number();
    }

    /// A session ID from 1 to 1048576, from a generator seeded once per thread by the system.
    static int32_t createRandomSessionID()
    {
        thread_local std::mt19937 generator { std::random_device{}() };
        return std::uniform_int_distribution<int32_t> (1, 0x100000) (generator);
    }
};

} // namespace cmaj

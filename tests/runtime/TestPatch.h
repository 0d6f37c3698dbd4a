#pragma once

// Shared pieces of the runtime tests: patch files served from memory, and an engine that wraps the
// real tape engine, records the calls its performer gets and can add endpoints the tape engine lacks.

#include "cmaj/Patch.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murk::test
{

/// A manifest for the tape engine: "Test.cmajorpatch", named "Murk".
extern const char* const testManifestJSON;

/// Files of a patch held in memory, handed to a manifest through its four file functions.
struct VirtualFiles
{
    std::map<std::string, std::string> files;

    /// Initialises the manifest from the file, clearing its build-from-source flag first.
    /// Throws what the manifest's checks throw.
    void initialise (cmaj::PatchManifest&, const std::string& manifestFile) const;
};

/// Load parameters for testManifestJSON.
cmaj::Patch::LoadParams createTestLoadParams();

/// Readies a patch for tests of its views: choc's message loop on this thread, the tape engine
/// (unless another factory is given), 44.1 kHz in blocks of 512 frames, stereo, host "Test Host".
void prepareForViews (cmaj::Patch&, std::function<cmaj::Engine()> createEngine = {});

/// One performer call, as recorded by RecordingEngine.
struct PerformerCall
{
    enum class Kind { setBlockSize, setInputFrames, addInputEvent, setInputValue, advance, copyOutputFrames };

    Kind kind;
    cmaj::EndpointHandle handle = 0;
    uint32_t number = 0;  ///< frames, or for an event its first four bytes read as uint32
    float floatValue = 0; ///< for an event: its first four bytes read as float

    bool operator== (const PerformerCall&) const = default;
};

/// Options of a RecordingEngine.
struct RecordingEngineOptions
{
    /// Endpoints added to the tape engine's inputs and outputs (program details JSON objects).
    /// Added endpoints get the handles 100, 101, ... in order (inputs first).
    std::vector<std::string> extraInputs, extraOutputs;
    /// Called at each advance, before the tape engine runs; may throw.
    std::function<void (uint32_t advanceIndex)> onAdvance;
    /// For each MIDI output endpoint (handle), the messages emitted at each advance: (frame, packed bytes).
    std::vector<std::pair<uint32_t, int32_t>> emittedMIDI;
    /// For each other added output endpoint, the events emitted at each advance: (frame, int32 data).
    std::vector<std::pair<uint32_t, int32_t>> emittedEvents;
};

/// Every call that the recording engines' performers received (reserved ahead, so recording
/// allocates nothing).
struct PerformerCallLog
{
    PerformerCallLog() { calls.reserve (100000); }
    std::vector<PerformerCall> calls;
};

/// An engine factory that wraps the tape engine and records into `log`.
std::function<cmaj::Engine()> createRecordingEngineFactory (RecordingEngineOptions&, PerformerCallLog&);

} // namespace murk::test

#pragma once

// An engine for shapes of patch that the tape engine doesn't have: any program details, a
// latency, MIDI that it emits. It renders silence.

#include "cmaj/Engine.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murk::test
{

struct FakeEngineSpec
{
    /// The program details: "inputs" and "outputs" arrays of endpoint objects.
    std::string programDetails;
    double latency = 0;

    /// Called on the building thread each time an engine loads (a test holds a build back with it).
    std::function<void()> onLoad;

    /// Emitted on the output endpoint "midiOut" in every block: frame offset and three bytes.
    struct Emitted { uint32_t frame; std::array<uint8_t, 3> bytes; };
    std::vector<Emitted> midiToEmit;

    /// Events the performers receive on the input endpoints with these IDs: the endpoint and the
    /// first `size` bytes of the packed event data.
    struct Recorded { std::string endpointID; std::vector<uint8_t> data; };
    std::vector<std::pair<std::string, size_t>> endpointsToRecord;
    std::shared_ptr<std::vector<Recorded>> received = std::make_shared<std::vector<Recorded>>();
};

/// An engine whose performers behave as a real engine's do.
cmaj::Engine createFakeEngine (std::shared_ptr<const FakeEngineSpec>);

/// Program details text pieces: a stereo float stream, a float parameter event with the given
/// annotation members (JSON text without braces), and MIDI event endpoints.
std::string stereoStream (const std::string& id);
std::string parameterEvent (const std::string& id, const std::string& annotationMembers);
std::string midiEvent (const std::string& id, bool isInput);
/// An input event endpoint carrying a structure with these members (JSON text of "members").
std::string structureEvent (const std::string& id, const std::string& className, const std::string& members);
std::string programDetails (const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

} // namespace murk::test

/*
 * Drives the engine's performer directly, without a patch or plug-in. The parameter defaults are
 * read once from the program details JSON and cached. createDirectPerformer builds a performer at
 * the given rate with a 512-frame maximum block and queues each default as an event at frame 0.
 * processDirectly then feeds interleaved stereo through it block by block, and DirectEngine copies
 * two separate channels into and out of a reused interleaved buffer around that call.
 */
#include "DirectEngine.h"
#include "engine/Endpoints.h"
#include "engine/MurkEngine.h"
#include "engine/ProgramDetails.h"
#include "cmaj/EndpointDetails.h"
#include "choc/JSON.h"

#include <algorithm>
#include <string>

namespace murk::test
{

const std::vector<ParameterDefault>& getParameterDefaults()
{
    // The lambda runs only on the first call; later calls return the same vector.
    static const auto defaults = []
    {
        std::vector<ParameterDefault> result;

        // Each parameter's handle comes from its endpoint ID through endpointHandleForName, its
        // value from the "init" annotation, in the order of the "inputs" list.
        for (const auto& input : cmaj::readEndpointList (choc::json::parse (performer::programDetailsJSON)["inputs"], true))
            if (input.isParameter())
                result.push_back ({ performer::endpointHandleForName (input.endpointID.data(), input.endpointID.size()),
                                    input.annotation["init"]->get<float>() });

        return result;
    }();

    return defaults;
}

choc::com::Ptr<cmaj::PerformerInterface> createDirectPerformer (double sampleRate)
{
    auto engine = performer::createEngine();
    auto settings = choc::value::createObject();
    settings.setMember ("frequency", sampleRate);
    // processDirectly's blocks must not be larger than this.
    settings.setMember ("maxBlockSize", 512);
    engine.engine->setBuildSettings (choc::json::toString (settings).c_str());
    auto performer = choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer());

    // The events are queued before any advance, so the first block already starts with every
    // default in place.
    for (const auto& parameter : getParameterDefaults())
        performer->addInputEvent (parameter.handle, 0, &parameter.value);

    return performer;
}

void processDirectly (cmaj::PerformerInterface& performer, const float* input, float* output, size_t numFrames, uint32_t blockSize)
{
    for (size_t frame = 0; frame < numFrames; frame += blockSize)
    {
        // The last block takes what is left: 1000 frames in blocks of 512 run as 512, then 488.
        auto n = static_cast<uint32_t> (std::min<size_t> (blockSize, numFrames - frame));
        performer.setBlockSize (n);
        // Offsets are doubled because each interleaved frame holds two floats, left then right.
        performer.setInputFrames (performer::endpoints::audioIn, input + frame * 2, n);
        performer.advance();
        performer.copyOutputFrames (performer::endpoints::audioOut, output + frame * 2, n);
    }
}

DirectEngine::DirectEngine (double sampleRate)
    : performer (createDirectPerformer (sampleRate))
{
}

void DirectEngine::setParameter (cmaj::EndpointHandle handle, float value)
{
    performer->addInputEvent (handle, 0, &value);
}

void DirectEngine::process (float* const* channels, int startFrame, int numFrames)
{
    auto left = channels[0] + startFrame;
    auto right = channels[1] + startFrame;
    auto n = static_cast<size_t> (numFrames);
    // resize keeps the capacity it had, so memory is allocated only when a call has more frames
    // than any call before it.
    interleaved.resize (n * 2);

    for (size_t i = 0; i < n; ++i)
    {
        interleaved[i * 2] = left[i];
        interleaved[i * 2 + 1] = right[i];
    }

    // Input and output are the same buffer, which processDirectly allows.
    processDirectly (*performer, interleaved.data(), interleaved.data(), n);

    for (size_t i = 0; i < n; ++i)
    {
        left[i] = interleaved[i * 2];
        right[i] = interleaved[i * 2 + 1];
    }
}

} // namespace murk::test

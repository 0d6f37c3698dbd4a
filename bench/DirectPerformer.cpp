/*
 * Builds a tape-engine performer at a given rate with fixed parameter values, and pushes
 * interleaved stereo through it block by block; createDirectPerformer must run before
 * processDirectly.
 */
#include "DirectPerformer.h"
#include "engine/Endpoints.h"
#include "engine/MurkEngine.h"

#include <string>

namespace murk::bench
{

choc::com::Ptr<cmaj::PerformerInterface> createDirectPerformer (double sampleRate)
{
    auto engine = performer::createEngine();
    engine.engine->setBuildSettings (("{\"frequency\": " + std::to_string (sampleRate) + ", \"maxBlockSize\": 512}").c_str());
    auto performer = choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer());

    // One value per endpoint from drive to tone, in handle order; the loop indexes it by the
    // handle's offset from drive.
    const float defaults[] = { 6.0f, 0.0f, 2.0f, 0.3f, 15.0f, 0.15f, 0.2f, 8000.0f };

    for (cmaj::EndpointHandle handle = performer::endpoints::drive; handle <= performer::endpoints::tone; ++handle)
        performer->addInputEvent (handle, 0, &defaults[handle - performer::endpoints::drive]);

    return performer;
}

void processDirectly (cmaj::PerformerInterface& performer, const float* input, float* output, size_t numFrames, uint32_t blockSize)
{
    // Each block starts frame * 2 floats in, since frames are interleaved stereo; e.g. the second
    // 512-frame block starts at float 1024.
    for (size_t frame = 0; frame < numFrames; frame += blockSize)
    {
        performer.setBlockSize (blockSize);
        performer.setInputFrames (performer::endpoints::audioIn, input + frame * 2, blockSize);
        performer.advance();
        performer.copyOutputFrames (performer::endpoints::audioOut, output + frame * 2, blockSize);
    }
}

} // namespace murk::bench

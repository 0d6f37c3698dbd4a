/*
 * Runs the tape engine's performer directly so tests can compare the plug-in's output against it.
 * The constructor builds the engine at the given rate with a 512-frame block limit, creates the
 * performer and sends each parameter's default as an event. process then feeds the buffer through
 * the performer in chunks, interleaving the two channels on the way in and splitting them apart
 * again on the way out.
 */
#include "DirectEngine.h"
#include "engine/Endpoints.h"
#include "engine/MurkEngine.h"

#include <string>

namespace murk::test
{

DirectEngine::DirectEngine (double sampleRate)
    : engine (performer::createEngine()), interleaved (512 * 2)
{
    engine.engine->setBuildSettings (("{\"frequency\": " + std::to_string (sampleRate) + ", \"maxBlockSize\": 512}").c_str());
    performer = choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer());

    // The loop below indexes this array as defaults[handle - drive], so drive takes 6.0 and tone
    // takes 8000.0. That indexing needs the handles from drive through tone to be consecutive and
    // eight in number.
    const float defaults[] = { 6.0f, 0.0f, 2.0f, 0.3f, 15.0f, 0.15f, 0.2f, 8000.0f };

    for (cmaj::EndpointHandle handle = performer::endpoints::drive; handle <= performer::endpoints::tone; ++handle)
        setParameter (handle, defaults[handle - performer::endpoints::drive]);
}

void DirectEngine::setParameter (cmaj::EndpointHandle handle, float value)
{
    performer->addInputEvent (handle, 0, &value);
}

void DirectEngine::process (juce::AudioBuffer<float>& buffer, int startFrame, int numFrames)
{
    // Flush-to-zero stays set only for the duration of this call.
    juce::ScopedNoDenormals noDenormals;

    // The frames are fed in chunks of at most 512, which matches the maxBlockSize and the
    // interleaved buffer's 1024 floats; for example, 1300 frames become chunks of 512, 512 and
    // 276.
    for (int done = 0; done < numFrames;)
    {
        auto n = std::min (numFrames - done, 512);
        // Reads channels 0 and 1, so the buffer must have at least two channels and startFrame +
        // numFrames samples.
        auto left = buffer.getWritePointer (0, startFrame + done);
        auto right = buffer.getWritePointer (1, startFrame + done);

        for (int i = 0; i < n; ++i)
        {
            interleaved[(size_t) i * 2] = left[i];
            interleaved[(size_t) i * 2 + 1] = right[i];
        }

        // The block size is set for every chunk because the last chunk is usually shorter than 512
        // frames.
        performer->setBlockSize ((uint32_t) n);
        performer->setInputFrames (performer::endpoints::audioIn, interleaved.data(), (uint32_t) n);
        performer->advance();
        // The output is copied back into the same interleaved buffer, and the processing happens
        // in place.
        performer->copyOutputFrames (performer::endpoints::audioOut, interleaved.data(), (uint32_t) n);

        for (int i = 0; i < n; ++i)
        {
            left[i] = interleaved[(size_t) i * 2];
            right[i] = interleaved[(size_t) i * 2 + 1];
        }

        done += n;
    }
}

} // namespace murk::test

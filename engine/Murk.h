#pragma once

// The whole signal state of one running tape engine and the processing that runs on it. Each frame
// is driven into a tanh saturator and scaled by the output gain, delayed by a stereo delay line whose
// length is swept by a slow "wow" and a fast "flutter" sine, mixed with white noise and smoothed by
// a one-pole low-pass tone filter.
//
// The output is defined to the bit: 32-bit floats, operations in the order written here, and libm's
// tanhf, sinf, expf and powf. Nothing here allocates or locks; nothing throws but initialise() and
// the slots for outputs that the engine doesn't have.

#include "engine/Endpoints.h"
#include "engine/ProgramDetails.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace performer
{

struct Murk
{
    static constexpr uint32_t maxFramesPerBlock = 512;
    static constexpr uint32_t eventBufferSize = 32;
    static constexpr double maxFrequency = 192000.0;

    static std::string_view getProgramDetails() noexcept { return programDetailsJSON; }
    static cmaj::EndpointHandle getEndpointHandle (const char* name, size_t length) noexcept { return endpointHandleForName (name, length); }

    struct StereoFrame
    {
        float left, right;
    };

    /// The state of the delay line whose length the wow and flutter oscillators sweep.
    struct DelayState
    {
        static constexpr int32_t ringSize = 4096;
        static constexpr int32_t ringMask = ringSize - 1;

        std::array<StereoFrame, ringSize> ring;
        int32_t writeIndex;
        float wowPhase, flutterPhase;   // in cycles
        float wowRate, wowDepth;        // hertz, factor
        float flutterRate, flutterDepth;
    };

    /// One frame as processFrame() sees it.
    struct FrameRecord
    {
        float inLeft, inRight, outLeft, outRight;
    };

    /// Per-frame values that only change with the sample rate or the tone cutoff. Parameter events
    /// only arrive between blocks, so these are worked out once per block.
    struct FrameConstants
    {
        float inverseRate;  // 1 / sample rate, divided in double precision
        float toneMix;      // 1 - a, a being the tone filter's coefficient
    };

    int32_t sessionID;
    double frequency;
    int32_t frameIndex;     // the next frame of the running block; 0 between blocks
    float driveGain;        // linear
    float outputGain;       // linear
    DelayState delay;
    float noiseAmount;
    uint32_t noiseState;
    float toneCutoff;       // hertz
    float toneStateLeft, toneStateRight;
    std::array<StereoFrame, maxFramesPerBlock> inputBuffer;
    std::array<StereoFrame, maxFramesPerBlock> outputBuffer;

    /// Starts the signal state afresh: delay line, oscillators, noise, filter and the raw initial
    /// parameter values. Leaves the frame buffers alone. Throws std::runtime_error "frequency out of
    /// range" above 192 kHz, changing nothing.
    void initialise (int32_t newSessionID, double newFrequency);

    /// Applies a parameter event (handles drive to tone); any other handle is ignored.
    void addEvent (cmaj::EndpointHandle, const void* eventData) noexcept;

    /// Handle audioIn: copies interleaved stereo frames into the input buffer and silences the rest
    /// of the block. Any other handle is ignored. At most maxFramesPerBlock frames are taken.
    void setInputFrames (cmaj::EndpointHandle, const void* frames, uint32_t numFrames, uint32_t blockSize) noexcept;

    /// Processes the input buffer's first `blockSize` frames (at most maxFramesPerBlock) into the
    /// output buffer, from the frame index, which is 0 again afterwards. The frames go through
    /// processFrame()'s steps stage by stage over the block, with the same output bits.
    void run (uint32_t blockSize) noexcept;

    /// Handle audioOut: copies the output buffer's first frames out interleaved and zeroes them.
    /// Frames asked for beyond the buffer are written as silence. Any other handle throws the
    /// stream handle error.
    void copyOutputFrames (cmaj::EndpointHandle, void* destination, uint32_t numFrames);

    /// This engine has no value or event outputs: both throw their handle error.
    [[noreturn]] void copyOutputValue (cmaj::EndpointHandle handle, void*)  { throwValueHandleError (handle); }
    [[noreturn]] void iterateOutputEvents (cmaj::EndpointHandle handle)     { throwEventHandleError (handle); }

    FrameConstants getFrameConstants() const noexcept;

    /// One frame: saturation, the delay line, noise and the tone filter. Fills the record's output
    /// pair from its input pair.
    void processFrame (FrameRecord&, const FrameConstants&) noexcept;

    /// The delay line's step for one frame: stores the input pair and reads the delayed pair, 90 to
    /// 310 frames back for depths between 0 and 1. What it needs of the sample rate comes in
    /// `constants`.
    void WowFlutterDelay (DelayState&, const FrameConstants&, float inLeft, float inRight, float& outLeft, float& outRight) noexcept;
};

} // namespace performer

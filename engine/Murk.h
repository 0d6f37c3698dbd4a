#pragma once

// The whole signal state of one running tape engine and the processing that runs on it. Each frame
// is driven into a tanh saturator and scaled by the output gain, delayed by a stereo delay line whose
// length is swept by a slow "wow" and a fast "flutter" sine, mixed with white noise and smoothed by
// a one-pole low-pass tone filter.
//
// The output is defined to the bit: 32-bit floats, operations in the order written here, and libm's
// tanhf, sinf, expf and powf. Nothing here allocates or locks; nothing throws but initialise() and
// the slots for outputs that the engine doesn't have.

#include "Endpoints.h"
#include "ProgramDetails.h"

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

    /// The delay line whose length the wow and flutter oscillators sweep.
    struct WowFlutterDelay
    {
        static constexpr int32_t ringSize = 4096;
        static constexpr int32_t ringMask = ringSize - 1;

        std::array<StereoFrame, ringSize> ring;
        int32_t writeIndex;
        float wowPhase, flutterPhase;   // in cycles
        float wowRate, wowDepth;        // hertz, factor
        float flutterRate, flutterDepth;

        /// One frame's values of the two sine oscillators.
        struct Sweep
        {
            float wow, flutter;
        };

        /// Advances both oscillators frame by frame, giving each frame's sine values.
        /// `inverseRate` is 1 / sample rate.
        void sweep (float inverseRate, Sweep* sweeps, uint32_t numFrames) noexcept;

        /// Frame by frame: stores the frame, then replaces it with the frame delayed by the length
        /// that its sweep gives: 90 to 310 frames back for depths between 0 and 1.
        void process (StereoFrame* frames, const Sweep* sweeps, uint32_t numFrames) noexcept;
    };

    /// Per-frame values that only change with the sample rate or the tone cutoff, so they are
    /// worked out once per block.
    struct FrameConstants
    {
        float inverseRate;  // 1 / sample rate, divided in double precision
        float toneMix;      // 1 - a, a being the tone filter's coefficient
    };

    int32_t sessionID;
    double frequency;
    float driveGain;        // linear
    float outputGain;       // linear
    WowFlutterDelay delay;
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
    /// of the block. Any other handle is ignored. `blockSize` is at most maxFramesPerBlock.
    void setInputFrames (cmaj::EndpointHandle, const void* frames, uint32_t numFrames, uint32_t blockSize) noexcept;

    /// Processes the input buffer's first `blockSize` frames (at most maxFramesPerBlock) into the
    /// output buffer.
    void run (uint32_t blockSize) noexcept;

    /// Handle audioOut: copies the output buffer's first frames out interleaved and zeroes them.
    /// Frames asked for beyond the buffer are written as silence. Any other handle throws the
    /// stream handle error.
    void copyOutputFrames (cmaj::EndpointHandle, void* destination, uint32_t numFrames);

    /// This engine has no value or event outputs: both throw their handle error.
    [[noreturn]] void copyOutputValue (cmaj::EndpointHandle handle, void*)  { throwValueHandleError (handle); }
    [[noreturn]] void iterateOutputEvents (cmaj::EndpointHandle handle)     { throwEventHandleError (handle); }

    FrameConstants getFrameConstants() const noexcept;

    /// The saturator: tanh of the driven input, scaled by the output gain.
    StereoFrame saturate (StereoFrame input) const noexcept;
};

} // namespace performer

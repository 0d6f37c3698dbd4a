#pragma once

// One parameter of a patch: an input endpoint whose purpose is "parameter", with its range,
// texts and current value, which it sends to the performer whenever it changes.

#include "cmaj/AudioMIDIPerformer.h"
#include "cmaj/EndpointDetails.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmaj
{

/// Properties are read once from the endpoint's annotation and never change; the current value
/// is atomic. Getters may be called from any thread without a lock.
struct PatchParameter
{
    /// Reads the properties from the endpoint's annotation and starts at the default value.
    /// The performer is shared so that a parameter that outlives its renderer stays safe to set.
    PatchParameter (std::shared_ptr<AudioMIDIPerformer>, const EndpointDetails&);

    PatchParameter (const PatchParameter&) = delete;
    PatchParameter& operator= (const PatchParameter&) = delete;

    // Annotation member             property
    std::string endpointID;       // (the endpoint's ID)
    EndpointHandle endpointHandle = 0;
    std::string name;             // "name", the endpoint ID when absent
    std::string unit;             // "unit"
    std::string group;            // "group": a group path with "/" between the levels
    float minValue = 0;           // "min", 0 when absent
    float maxValue = 1;           // "max", 1 when absent
    float step = 0;               // "step", 0 (no snapping) when absent
    float defaultValue = 0;       // "init", the minimum when absent
    std::vector<std::string> valueStrings;  // "text", split at each "|" (a single text is a pattern)
    bool isBoolean = false;       // "boolean"
    bool isAutomatable = true;    // "automatable"
    bool isHidden = false;        // "hidden"
    bool isDiscrete = false;      // "discrete"
    uint32_t rampFrames = 0;      // "rampFrames": the ramp of a value endpoint (ignored for events)

    /// The number of value texts when there are two or more; else 2 for a boolean parameter; else,
    /// for a discrete parameter with a step above 0, the whole number of steps in the range plus 1;
    /// else 0 (continuous).
    uint32_t getNumDiscreteOptions() const noexcept;

    /// Snaps to the options (evenly spread over the range) or to the step counted from the minimum,
    /// then clamps to the range.
    float snapAndConstrainValue (float) const noexcept;

    float getValue() const noexcept   { return currentValue.load (std::memory_order_relaxed); }

    /// Snaps and clamps the value. When the result equals the current value and `forceSend` is
    /// false, does nothing and returns false. Otherwise stores it as the current value and queues it
    /// for the performer (ramped over `explicitRampFrames`, or `rampFrames` when that is negative,
    /// for a value endpoint). When the queue is full it waits for room up to
    /// `timeoutMilliseconds` (never, for 0); if there is still none it keeps the stored value but
    /// queues nothing, calls no callback and returns false. On success it calls valueChanged with
    /// the stored value and returns true.
    /// With a timeout of 0 it allocates nothing and takes no lock beyond the queue's spin lock, so
    /// the audio thread may call it (host automation).
    bool setValue (float newValue, bool forceSend, int32_t explicitRampFrames = -1, uint32_t timeoutMilliseconds = 0);

    /// setValue with the default value.
    void resetToDefaultValue (bool forceSend);

    /// Queues the current value for the performer again, as setValue would, but calls no callback
    /// and announces nothing: for a performer that has been reset. False when the queue is full.
    bool resendValue() noexcept   { return sendToPerformer (getValue(), -1); }

    /// Gesture notifications (message thread): call gestureStart or gestureEnd.
    void sendGestureStart();
    void sendGestureEnd();

    /// The text for a value: snapped and clamped first; then one value text is used as a
    /// printf-style pattern for the value (in the C locale), two or more give the selected option's text, and without
    /// value texts it is the shortest decimal text that reads back as the same float (see
    /// formatFloatValue).
    std::string getValueAsString (float) const;

    /// The value that a text stands for: white space is trimmed at both ends; with two or more value
    /// texts the option whose text matches in lower case; otherwise the number at the start of the
    /// text (strtod in the C locale; the rest is ignored) narrowed to float. Nothing when no option matches, no
    /// number starts the text or the number is out of range for a double. Not snapped or clamped.
    std::optional<float> getStringAsValue (std::string_view) const;

    /// Called after each successful setValue, on the thread that set the value (so possibly the
    /// audio thread): keep these free of allocation and locks. Replace them only while no setValue
    /// can run, or make the replacement safe on the owner's side.
    std::function<void (float newValue)> valueChanged;
    std::function<void()> gestureStart, gestureEnd;

    /// For the client-event thread: takes this parameter's queued change announcement (so that the
    /// next change queues a new one) and returns the current value.
    float takeChangeAnnouncement() noexcept;

private:
    void announceChange() noexcept;

    bool sendToPerformer (float value, int32_t explicitRampFrames) noexcept;

    std::shared_ptr<AudioMIDIPerformer> performer;
    bool isValueEndpoint = false;
    choc::value::Type endpointDataType;
    std::atomic<float> currentValue { 0 };
    std::atomic<bool> changeAnnouncementQueued { false };
};

/// The shortest run of decimal digits that reads back as the same float: "6.0", "2.55", "0.3",
/// "0.000001", "1e-7", "2.5e-8", "1e21", "20000.0", "-9.0", "0.0".
std::string formatFloatValue (float);

} // namespace cmaj

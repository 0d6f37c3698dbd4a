#pragma once

// The built Murk.vst3 driven through its own VST3 interfaces, the way a host such as Ardour drives
// it: component and edit controller connected, states handed over as streams, automation sent as
// parameter changes with each process call. Nothing here allocates while processing.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace murk::test
{

/// A host object's queryInterface for one interface: the object as that interface, or none.
template <typename Interface, typename Object>
Steinberg::tresult answerQuery (Object* object, const Steinberg::TUID iid, void** result)
{
    if (Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid) || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
    {
        *result = static_cast<Interface*> (object);
        return Steinberg::kResultOk;
    }

    *result = nullptr;
    return Steinberg::kNoInterface;
}

/// A host-side stream over bytes.
class ByteStream : public Steinberg::IBStream
{
public:
    ByteStream() = default;
    explicit ByteStream (std::vector<uint8_t> content) : bytes (std::move (content)) {}

    const std::vector<uint8_t>& getBytes() const noexcept   { return bytes; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override    { return 1; }
    Steinberg::uint32 PLUGIN_API release() override   { return 1; }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

/// Parameter changes for one process call, with room for every parameter and a few points each.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    void clear() noexcept   { numQueues = 0; }
    void add (Steinberg::Vst::ParamID, Steinberg::int32 sampleOffset, double value) noexcept;

    Steinberg::int32 PLUGIN_API getParameterCount() override   { return static_cast<Steinberg::int32> (numQueues); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override    { return 1; }
    Steinberg::uint32 PLUGIN_API release() override   { return 1; }

private:
    class Queue : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Steinberg::Vst::ParamID id = 0;
        Steinberg::int32 numPoints = 0;
        std::array<std::pair<Steinberg::int32, double>, 8> points;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override   { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override           { return numPoints; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, double& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, double value, Steinberg::int32& index) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
        Steinberg::uint32 PLUGIN_API addRef() override    { return 1; }
        Steinberg::uint32 PLUGIN_API release() override   { return 1; }
    };

    std::array<Queue, 16> queues;
    size_t numQueues = 0;
};

/// One instance of the built plug-in: its component and edit controller, connected, set up for a
/// rate and block size, active and processing.
class RawVst3Plugin : public Steinberg::Vst::IComponentHandler,
                      public Steinberg::Vst::IComponentHandler2
{
public:
    RawVst3Plugin (double sampleRate, int maxBlockSize);
    ~RawVst3Plugin();

    RawVst3Plugin (const RawVst3Plugin&) = delete;
    RawVst3Plugin& operator= (const RawVst3Plugin&) = delete;

    static constexpr int numParameters = 8;   // Murk's own, without the wrapper's bypass

    Steinberg::Vst::ParamID getParameterID (int index) const;

    /// IComponent::getState.
    std::vector<uint8_t> getState();

    /// As a host restores a project: IComponent::setState, then IEditController::setComponentState
    /// with the same bytes. Returns the component's result.
    Steinberg::tresult restore (const std::vector<uint8_t>& state);

    /// IEditController::getParamNormalized, what the host shows and echoes.
    double getParamNormalized (int index);

    /// IEditController::setParamNormalized then performEdit's counterpart on the audio side: the
    /// value is sent with the next process call.
    void setParameter (int index, double value);

    /// As Ardour does after a restore: every value that the controller reports is sent back to the
    /// processor with the next process call.
    void echoAllParameters();

    /// One process call on stereo buffers of `numFrames` frames, in place, with the parameter
    /// changes queued since the last call.
    void process (float* left, float* right, int numFrames);

    void setActive (bool);

    /// The edit controller, for calls that the helpers here don't make.
    Steinberg::Vst::IEditController& getController() const noexcept   { return *controller; }

    /// IEditController::createView for the editor; the caller releases it.
    Steinberg::IPlugView* createView();

    /// Calls that the plug-in made on the host.
    int getNumEdits() const noexcept              { return numEdits; }
    int getNumDirtyReports() const noexcept       { return numDirtyReports; }
    int getValuesChangedRestarts() const noexcept { return numValuesChangedRestarts; }

    /// The plug-in marks the project as changed after each reload of its patch, from its own
    /// message thread. Waits until no report has come for a while, and returns their count.
    int waitForQuiet();

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    double sampleRate;
    ParameterChanges inputChanges, outputChanges;
    std::atomic<int> numEdits { 0 }, numDirtyReports { 0 }, numValuesChangedRestarts { 0 };

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString) override   { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API startGroupEdit() override                          { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API finishGroupEdit() override                         { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override    { return 1; }
    Steinberg::uint32 PLUGIN_API release() override   { return 1; }
};

} // namespace murk::test

/*
 * Loads the built plug-in's shared library and plays the host around it. A byte stream carries
 * saved states, and a fixed-size parameter-change list carries values into each process call.
 * RawVst3Plugin creates the component and the edit controller from the factory, connects them,
 * switches on the main buses, sets up processing and activates; its destructor undoes these steps
 * in reverse order. Values queued by setParameter or echoAllParameters reach the processor with
 * the next process call and are then cleared. The plug-in's calls back into the host only bump
 * atomic counters, which tests read.
 */
#include "RawVst3Host.h"
#include "Vst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <thread>

namespace murk::test
{

using namespace Steinberg;

namespace
{
    /// The bundle's factory; the library stays loaded for the rest of the process.
    IPluginFactory& getFactory()
    {
        // The lambda runs on the first call only. If it throws, the static stays uninitialised and
        // the next call tries again. The library handle is never closed.
        static IPluginFactory* factory = []
        {
            auto library = getBuiltVst3Bundle().getChildFile ("Contents/x86_64-linux/Murk.so").getFullPathName();
            // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than in
            // the middle of a test. RTLD_LOCAL keeps the plug-in's symbols out of reach of
            // libraries loaded later.
            auto handle = dlopen (library.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                throw std::runtime_error (dlerror());

            auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
            auto getPluginFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));

            // Short-circuiting means ModuleEntry runs only when both symbols were found. It must
            // succeed before the factory is used.
            if (moduleEntry == nullptr || getPluginFactory == nullptr || ! moduleEntry (handle))
                throw std::runtime_error ("Murk.so does not start");

            return getPluginFactory();
        }();

        return *factory;
    }

    template <typename Interface>
    Interface* createInstance (const char* category)
    {
        auto& factory = getFactory();

        // Scans the classes in factory order and returns the first class of the category whose
        // instance can be created. A matching class that fails to create is skipped.
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;
            factory.getClassInfo (i, &info);

            if (std::strcmp (info.category, category) == 0)
            {
                void* instance = nullptr;

                if (factory.createInstance (info.cid, Interface::iid, &instance) == kResultOk)
                    return static_cast<Interface*> (instance);
            }
        }

        throw std::runtime_error (std::string ("no class of category ") + category);
    }

    template <typename Interface>
    Interface* queryFrom (FUnknown* object)
    {
        void* result = nullptr;

        // On success the returned object carries a reference the caller must release, as the
        // destructor does.
        if (object->queryInterface (Interface::iid, &result) != kResultOk)
            throw std::runtime_error ("missing interface");

        return static_cast<Interface*> (result);
    }
}

//==============================================================================
tresult PLUGIN_API ByteStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Clamps negative requests to 0 and caps the count at what is left. For example, with 10 bytes
    // at position 7, asking for 8 reads 3. At the end it reads 0 and still returns kResultOk.
    auto count = std::min (static_cast<size_t> (std::max (numBytes, 0)), bytes.size() - position);
    std::memcpy (buffer, bytes.data() + position, count);
    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (count);

    return kResultOk;
}

tresult PLUGIN_API ByteStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    auto count = static_cast<size_t> (std::max (numBytes, 0));
    // Grows the vector only when writing past its end. For example, with size 4 at position 2,
    // writing 5 bytes makes the size 7.
    bytes.resize (std::max (bytes.size(), position + count));
    std::memcpy (bytes.data() + position, buffer, count);
    position += count;

    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32> (count);

    return kResultOk;
}

tresult PLUGIN_API ByteStream::seek (int64 pos, int32 mode, int64* result)
{
    // Any mode other than set or current counts from the end. The clamp keeps the position within
    // [0, size], so seeking past the end stops at the end. For example, with size 10, seeking +5
    // from the end lands at 10.
    auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? static_cast<int64> (position) : static_cast<int64> (bytes.size()));
    position = static_cast<size_t> (std::clamp<int64> (base + pos, 0, static_cast<int64> (bytes.size())));

    if (result != nullptr)
        *result = static_cast<int64> (position);

    return kResultOk;
}

tresult PLUGIN_API ByteStream::tell (int64* pos)
{
    *pos = static_cast<int64> (position);
    return kResultOk;
}

tresult PLUGIN_API ByteStream::queryInterface (const TUID iid, void** result)
{
    return answerQuery<IBStream> (this, iid, result);
}

//==============================================================================
void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, double value) noexcept
{
    // Drops the value silently when all 16 queues or the queue's 8 points are taken, so nothing
    // allocates. The index is first the queue's slot, then addPoint overwrites it with the point's
    // slot.
    int32 index = 0;

    if (auto queue = addParameterData (id, index))
        queue->addPoint (sampleOffset, value, index);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && static_cast<size_t> (index) < numQueues ? &queues[static_cast<size_t> (index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A linear search by id, so a second value for the same parameter becomes another point in the
    // same queue.
    for (size_t i = 0; i < numQueues; ++i)
    {
        if (queues[i].id == id)
        {
            index = static_cast<int32> (i);
            return &queues[i];
        }
    }

    if (numQueues == queues.size())
        return nullptr;

    auto& queue = queues[numQueues];
    queue.id = id;
    // clear() only resets numQueues, so a reused slot must drop the points left over from the
    // previous call.
    queue.numPoints = 0;
    index = static_cast<int32> (numQueues++);
    return &queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** result)
{
    return answerQuery<Vst::IParameterChanges> (this, iid, result);
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, double& value)
{
    if (index < 0 || index >= numPoints)
        return kResultFalse;

    std::tie (sampleOffset, value) = points[static_cast<size_t> (index)];
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 sampleOffset, double value, int32& index)
{
    if (static_cast<size_t> (numPoints) == points.size())
        return kResultFalse;

    index = numPoints;
    points[static_cast<size_t> (numPoints++)] = { sampleOffset, value };
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** result)
{
    return answerQuery<Vst::IParamValueQueue> (this, iid, result);
}

//==============================================================================
RawVst3Plugin::RawVst3Plugin (double rate, int maxBlockSize) : sampleRate (rate)
{
    // initialize gets no host context. The processor is the same object seen through
    // IAudioProcessor.
    component = createInstance<Vst::IComponent> (kVstAudioEffectClass);
    component->initialize (nullptr);
    processor = queryFrom<Vst::IAudioProcessor> (component);

    controller = createInstance<Vst::IEditController> (kVstComponentControllerClass);
    controller->initialize (nullptr);
    // Routes the controller's edits, dirty reports and restarts to the counters here. addRef and
    // release do nothing, so no lifetime is shared.
    controller->setComponentHandler (this);

    auto componentConnection = queryFrom<Vst::IConnectionPoint> (component);
    auto controllerConnection = queryFrom<Vst::IConnectionPoint> (controller);
    // Each side is connected to the other. The references from the queries are then released.
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);
    componentConnection->release();
    controllerConnection->release();

    // As hosts do: the main buses are switched on before the first activation; without that the
    // plug-in's output never reaches the host's buffers.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // Fields are process mode, sample size, largest block and rate. Calls to process must not
    // exceed maxBlockSize.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    processor->setupProcessing (setup);
    setActive (true);
}

RawVst3Plugin::~RawVst3Plugin()
{
    // Stops processing and deactivates before disconnecting and terminating, the reverse of
    // construction.
    setActive (false);

    auto componentConnection = queryFrom<Vst::IConnectionPoint> (component);
    auto controllerConnection = queryFrom<Vst::IConnectionPoint> (controller);
    componentConnection->disconnect (controllerConnection);
    controllerConnection->disconnect (componentConnection);
    componentConnection->release();
    controllerConnection->release();

    // Cleared before terminate so the controller can no longer call back into this object.
    controller->setComponentHandler (nullptr);
    controller->terminate();
    controller->release();
    processor->release();
    component->terminate();
    component->release();
}

Vst::ParamID RawVst3Plugin::getParameterID (int index) const
{
    // Zero-initialised, and getParameterInfo's result is ignored, so an invalid index yields id 0.
    Vst::ParameterInfo info {};
    controller->getParameterInfo (index, info);
    return info.id;
}

std::vector<uint8_t> RawVst3Plugin::getState()
{
    ByteStream stream;
    component->getState (&stream);
    return stream.getBytes();
}

tresult RawVst3Plugin::restore (const std::vector<uint8_t>& state)
{
    // Two separate streams, each starting at position 0, so the controller reads from the start no
    // matter how far the component read. Only the component's result is returned.
    ByteStream forComponent (state), forController (state);
    auto result = component->setState (&forComponent);
    controller->setComponentState (&forController);
    return result;
}

double RawVst3Plugin::getParamNormalized (int index)
{
    return controller->getParamNormalized (getParameterID (index));
}

void RawVst3Plugin::setParameter (int index, double value)
{
    auto id = getParameterID (index);
    // The controller changes at once. The processor sees the value at sample offset 0 of the next
    // process call.
    controller->setParamNormalized (id, value);
    inputChanges.add (id, 0, value);
}

void RawVst3Plugin::echoAllParameters()
{
    for (int i = 0; i < numParameters; ++i)
        inputChanges.add (getParameterID (i), 0, getParamNormalized (i));
}

void RawVst3Plugin::process (float* left, float* right, int numFrames)
{
    // Input and output point at the same two buffers, so the plug-in processes in place.
    float* inputChannels[] = { left, right };
    float* outputChannels[] = { left, right };
    Vst::AudioBusBuffers input {}, output {};
    input.numChannels = output.numChannels = 2;
    input.channelBuffers32 = inputChannels;
    output.channelBuffers32 = outputChannels;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numFrames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;

    // outputChanges is cleared before the call, so afterwards it holds only this call's output.
    // inputChanges is cleared after the call, so each queued value is delivered exactly once.
    outputChanges.clear();
    processor->process (data);
    inputChanges.clear();
}

void RawVst3Plugin::setActive (bool shouldBeActive)
{
    // Processing stops before deactivation, and activation comes before processing starts.
    if (! shouldBeActive)
        processor->setProcessing (false);

    component->setActive (shouldBeActive);

    if (shouldBeActive)
        processor->setProcessing (true);
}

IPlugView* RawVst3Plugin::createView()
{
    // The returned view is null when the plug-in offers no editor.
    return controller->createView (Vst::ViewType::kEditor);
}

int RawVst3Plugin::waitForQuiet()
{
    // Up to 30 windows of 300 ms, about 9 seconds. It returns once a whole window passes with no
    // new report. For example, if the count is 2 both before and after the sleep, it returns 2.
    for (int attempt = 0; attempt < 30; ++attempt)
    {
        auto count = numDirtyReports.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        if (count == numDirtyReports)
            return count;
    }

    throw std::runtime_error ("the plug-in never stops reporting changes");
}

tresult PLUGIN_API RawVst3Plugin::beginEdit (Vst::ParamID)               { return kResultOk; }
// The counters are atomic because these calls may come from the plug-in's own thread.
// setDirty(false) is not counted.
tresult PLUGIN_API RawVst3Plugin::performEdit (Vst::ParamID, double)     { ++numEdits; return kResultOk; }
tresult PLUGIN_API RawVst3Plugin::endEdit (Vst::ParamID)                 { return kResultOk; }
tresult PLUGIN_API RawVst3Plugin::setDirty (TBool dirty)                 { if (dirty) ++numDirtyReports; return kResultOk; }

tresult PLUGIN_API RawVst3Plugin::restartComponent (int32 flags)
{
    // Only the values-changed flag is counted. Other flags are accepted and ignored.
    if ((flags & Vst::kParamValuesChanged) != 0)
        ++numValuesChangedRestarts;

    return kResultOk;
}

tresult PLUGIN_API RawVst3Plugin::queryInterface (const TUID iid, void** result)
{
    // Handled here because answerQuery covers one interface plus FUnknown. The cast matters
    // because each base of this class sits at its own address.
    if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid))
    {
        *result = static_cast<Vst::IComponentHandler2*> (this);
        return kResultOk;
    }

    return answerQuery<Vst::IComponentHandler> (this, iid, result);
}

} // namespace murk::test

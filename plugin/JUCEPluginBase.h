#pragma once

// The audio processor over a Cmajor patch. `DerivedType` is the most-derived class: it supplies
// the manifest (loadManifest) and finishes the construction (engine factory, first load).
//
// Threads:
//   - construction, destruction, state application and patchChanged: JUCE's message thread
//     (construction may also run on a host thread; see the patch-changed callback);
//   - prepareToPlay and bus layouts: the host thread that activates the plug-in;
//   - saving and restoring a state: the host's thread (a restore takes effect there; a reload that
//     it needs runs on the message thread);
//   - processBlock: the audio thread, under the processor's callback lock.
// `patchLock` serialises everything that loads, rebuilds or unloads the patch with everything that
// reads its current renderer or its stored values off the audio thread, except the MIDI questions
// (JUCE's audio-device player may ask isMidiEffect on the audio thread). What needs only the
// manifest, the parameter list or the status (names, description, editor, page) reads the patch's
// snapshot instead, and takes no lock. The audio thread never takes it: it is kept out
// of the renderer during a swap by the suspend and resume callbacks, which take the callback lock.
//
// The member definitions are in plugin/processor/ (all of them through processor/Definitions.h),
// included only by the source file that instantiates the processor for its `DerivedType`.

#include "cmaj/Patch.h"
#include "choc/Value.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct Murk;

namespace cmaj::plugin
{

template <typename PatchClass> class GeneratedPlugin;

namespace detail
{
    inline juce::String toJuceString (std::string_view utf8)
    {
        return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
    }
}

/// The names of the state tree, made once by each processor.
struct StateIdentifiers
{
    const juce::Identifier Cmajor { "Cmajor" }, PARAMS { "PARAMS" }, PARAM { "PARAM" }, ID { "ID" }, V { "V" },
                           STATE { "STATE" }, VALUE { "VALUE" }, key { "key" }, value { "value" },
                           viewWidth { "viewWidth" }, viewHeight { "viewHeight" };
};

template <typename DerivedType>
class JUCEPluginBase : public juce::AudioPluginInstance,
                       private juce::MessageListener
{
public:
    JUCEPluginBase (std::shared_ptr<cmaj::Patch>, const BusesProperties&);
    ~JUCEPluginBase() override;

    class Editor;      // editor/Editor.h
    class Parameter;   // plugin/Parameter.h
    struct NewStateMessage;

    //==============================================================================
    const juce::String getName() const override;
    juce::StringArray getAlternateDisplayNames() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override   { deactivated = true; }
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override    { return 0.0; }

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override               { return acceptsMidi(); }
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                       { return true; }

    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return "None"; }
    void changeProgramName (int, const juce::String&) override      {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;
    bool applyBusLayouts (const BusesLayout&) override;

    void fillInPluginDescription (juce::PluginDescription&) const override;

    /// Puts the patch's manifest into the load parameters and reads the tree's parameter values
    /// (readStateParameters); returns whether to go on with the load. May throw std::runtime_error.
    virtual bool loadManifest (cmaj::Patch::LoadParams&, const juce::ValueTree& state) = 0;

    //==============================================================================
    /// Configures the patch for this rate, block size and the current main-bus channel counts,
    /// rebuilding it when any of them changed.
    void applyRateAndBlockSize (double sampleRate, uint32_t blockSize);

    juce::ValueTree createStateTree() const;
    void applyNewState (const juce::ValueTree&);
    void readStateParameters (cmaj::Patch::LoadParams&, const juce::ValueTree&) const;
    bool allViewsResizable() const;
    static choc::value::Value varToValue (const juce::var&);

    /// Brings the host's view up to date after the patch replaced or dropped its renderer: latency,
    /// the host parameter list and its links to the new patch parameters, and an open editor
    /// (its page reloaded when asked). Message thread.
    void patchChanged (bool reloadPage = true);

    void setStatus (const std::string& text, bool isError);
    void handleOutputEvent (std::string_view endpointID, const choc::value::ValueView&);

    static BusesProperties busesForEndpoints (const cmaj::EndpointDetailsList& inputs,
                                              const cmaj::EndpointDetailsList& outputs);
    static bool layoutMatches (const juce::Array<BusProperties>& patchBuses,
                               const juce::Array<juce::AudioChannelSet>& requestedSets);

    static std::string createPatchIdentifier (const cmaj::PatchManifest&);

    /// The group that holds parameters of this group path ("/" between levels), made and added to
    /// its parent on first use; the map finds the groups made so far by their IDs.
    static juce::AudioProcessorParameterGroup* getOrCreateGroup (std::map<juce::String, juce::AudioProcessorParameterGroup*>&,
                                                                 juce::AudioProcessorParameterGroup& parent,
                                                                 const juce::String& parentID,
                                                                 const juce::String& path);

    //==============================================================================
    struct Status
    {
        std::string text;
        bool isError = false;
    };

    Status getStatus() const;
    const std::vector<Parameter*>& getHostParameters() const noexcept   { return parameters; }
    cmaj::Patch& getPatch() const noexcept                              { return *patch; }

protected:
    /// Called by the most-derived constructor when it has finished: from then on, patch changes
    /// reported off the message thread are finished on the message thread.
    void constructionFinished() noexcept   { constructing = false; }

    std::shared_ptr<cmaj::Patch> patch;

private:
    mutable std::mutex statusLock;
    std::string statusMessage;
    bool statusIsError = false;
    std::vector<Parameter*> parameters;
    std::atomic<int32_t> storedViewWidth { 0 }, storedViewHeight { 0 };

protected:
    const StateIdentifiers ids;

private:
    /// What calls posted to the message thread reach: the processor while it exists, then nothing.
    struct MessageThreadTarget
    {
        std::mutex lock;
        JUCEPluginBase* processor = nullptr;
    };

    std::shared_ptr<MessageThreadTarget> messageThreadTarget;
    mutable std::recursive_mutex patchLock;
    std::atomic<bool> constructing { true };
    std::atomic<bool> parameterInfoChangePending { false };
    std::atomic<bool> deactivated { false };
    /// A reload asked for by a restore is queued and has not started yet.
    std::atomic<bool> reloadPending { false };
    /// The tree of the last restore since the last reload (under patchLock).
    juce::ValueTree latestRestore;

    void postToMessageThread (std::function<void (JUCEPluginBase&)>);
    void pushStatusToEditor (const std::string& text);
    void sendTimeline (juce::AudioPlayHead&);
    void buildParameterList();
    bool attachParametersToRenderer();
    void applyStateParameterValues (const juce::ValueTree&);
    /// The editor size that applying the tree leaves; returns whether it changed.
    bool applyStateViewSize (const juce::ValueTree&);
    /// The tree's stored values given to the patch; returns whether any changed.
    bool applyStateStoredValues (const juce::ValueTree&);
    void handleMessage (const juce::Message&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JUCEPluginBase)
};

/// The plug-in's own processor is compiled once, in PluginFactory.cpp.
extern template class JUCEPluginBase<GeneratedPlugin<Murk>>;

} // namespace cmaj::plugin

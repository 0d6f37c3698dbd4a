#pragma once

// The host's view of one patch parameter: translates between the host's 0 to 1 scale and the
// patch parameter's units, and reports the patch parameter's changes and gestures to JUCE.
//
// The patch parameter is exchanged (attach, on the thread that rebuilt the patch) while the host's
// audio thread may be inside setValue or getValue. Every such use goes through
// `livePatchParameter`, counted in `usesInFlight`; attach publishes the new pointer first and then
// waits until no use that may have read the old one is still running, before it releases it. The
// audio thread never waits and allocates nothing.
//
// The callbacks that a patch parameter calls are set once, before the patch parameter is reachable
// from other threads, and never replaced while it is: each one speaks only while its patch
// parameter is the live one. They hold no use while they call the listeners, since a listener may
// be the host itself, which may do anything from there (save its state while another thread
// rebuilds the patch, say) and must not hold up a re-attach.

#include "plugin/JUCEPluginBase.h"

#include <cmath>
#include <thread>

namespace cmaj::plugin
{

namespace detail
{
    /// The patch parameter's value on the host's 0 to 1 scale; a range of zero width gives 0.
    inline float normalise (const cmaj::PatchParameter& p, float value) noexcept
    {
        auto range = p.maxValue - p.minValue;

        if (range == 0)
            return 0.0f;

        auto q = (value - p.minValue) / range;
        return q > 1.0f ? 1.0f : (q < 0.0f ? 0.0f : q);
    }

    inline float denormalise (const cmaj::PatchParameter& p, float normalised) noexcept
    {
        return (p.maxValue - p.minValue) * normalised + p.minValue;
    }
}

template <typename DerivedType>
class JUCEPluginBase<DerivedType>::Parameter : public juce::HostedAudioProcessorParameter
{
public:
    explicit Parameter (const juce::String& patchParameterID)
        : juce::HostedAudioProcessorParameter (1), endpointID (patchParameterID) {}

    ~Parameter() override
    {
        publish (nullptr);
        detach();
    }

    /// Binds this host parameter to a patch parameter; true when that is a different one than before.
    bool attach (std::shared_ptr<cmaj::PatchParameter> newPatchParameter)
    {
        if (newPatchParameter == patchParameter)
            return false;

        auto* p = newPatchParameter.get();

        // A change made by setValue is not reported here: JUCE tells the listeners about it itself.
        p->valueChanged = [this, p] (float newValue)
        {
            if (valueBeingSet != this && isLive (p))
                sendValueChangedMessageToListeners (detail::normalise (*p, newValue));
        };

        p->gestureStart = [this, p] { if (isLive (p)) beginChangeGesture(); };
        p->gestureEnd   = [this, p] { if (isLive (p)) endChangeGesture(); };

        // The patch parameter left here keeps its callbacks, which from now on do nothing: another
        // thread may be inside one of them. This host parameter outlives it, since the processor
        // unloads its patch before JUCE deletes the host parameters.
        publish (p);
        patchParameter = std::move (newPatchParameter);
        return true;
    }

    /// Leaves the patch parameter held with callbacks that do nothing. Only while nothing else
    /// can call them.
    void detach()
    {
        if (patchParameter != nullptr)
        {
            patchParameter->valueChanged = [] (float) {};
            patchParameter->gestureStart = [] {};
            patchParameter->gestureEnd   = [] {};
        }
    }

    //==============================================================================
    float getValue() const override
    {
        auto p = Use (*this);
        return p ? detail::normalise (*p, p->getValue()) : 0.0f;
    }

    void setValue (float newValue) override
    {
        if (auto p = Use (*this))
        {
            valueBeingSet = this;
            p->setValue (detail::denormalise (*p, newValue), false, -1, 0);
            valueBeingSet = nullptr;
        }
    }


    float getDefaultValue() const override
    {
        auto p = Use (*this);
        return p ? detail::normalise (*p, p->defaultValue) : 0.0f;
    }

    juce::String getName (int maximumStringLength) const override
    {
        auto p = Use (*this);

        if (! p)
            return "unknown";

        // The limit is read as an unsigned count, so a negative one keeps the whole name.
        auto limit = static_cast<uint64_t> (static_cast<int64_t> (maximumStringLength));
        return detail::toJuceString (std::string_view (p->name).substr (0, static_cast<size_t> (std::min<uint64_t> (limit, p->name.size()))));
    }

    juce::String getLabel() const override
    {
        auto p = Use (*this);
        return p ? detail::toJuceString (p->unit) : juce::String();
    }

    int getNumSteps() const override
    {
        auto p = Use (*this);
        auto numOptions = p ? p->getNumDiscreteOptions() : 0u;
        return numOptions != 0 ? static_cast<int> (numOptions) : std::numeric_limits<int>::max();
    }

    bool isDiscrete() const override        { auto p = Use (*this); return p && p->isDiscrete; }
    bool isBoolean() const override         { auto p = Use (*this); return p && p->isBoolean; }
    bool isAutomatable() const override     { auto p = Use (*this); return ! p || p->isAutomatable; }
    bool isMetaParameter() const override   { auto p = Use (*this); return p && p->isHidden; }

    juce::String getText (float normalisedValue, int maximumStringLength) const override
    {
        auto p = Use (*this);

        if (! p)
            return "0";

        auto text = detail::toJuceString (p->getValueAsString (detail::denormalise (*p, normalisedValue)));
        return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
    }

    float getValueForText (const juce::String& text) const override
    {
        auto p = Use (*this);

        if (! p)
            return 0.0f;

        // A text such as "nan" reads as a number but stands for no value the host could use.
        auto value = p->getStringAsValue (text.toStdString());
        auto isUsable = value.has_value() && ! std::isnan (*value);
        return detail::normalise (*p, isUsable ? *value : p->defaultValue);
    }

    juce::StringArray getAllValueStrings() const override
    {
        juce::StringArray texts;

        if (auto p = Use (*this))
            for (const auto& text : p->valueStrings)
                texts.add (detail::toJuceString (text));

        return texts;
    }

    juce::String getParameterID() const override   { return endpointID; }

private:
    std::shared_ptr<cmaj::PatchParameter> patchParameter;
    juce::String endpointID;

    std::atomic<cmaj::PatchParameter*> livePatchParameter { nullptr };
    static inline thread_local const Parameter* valueBeingSet = nullptr;
    mutable std::atomic<int> usesInFlight { 0 };

    /// One use of the live patch parameter: it stays valid for the lifetime of this object.
    class Use
    {
    public:
        explicit Use (const Parameter& p) noexcept : owner (p)
        {
            owner.usesInFlight.fetch_add (1);
            patchParameter = owner.livePatchParameter.load();
        }

        ~Use() noexcept   { owner.usesInFlight.fetch_sub (1); }

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

        explicit operator bool() const noexcept             { return patchParameter != nullptr; }
        cmaj::PatchParameter* operator->() const noexcept   { return patchParameter; }
        cmaj::PatchParameter& operator*() const noexcept    { return *patchParameter; }

    private:
        const Parameter& owner;
        cmaj::PatchParameter* patchParameter;
    };

    bool isLive (const cmaj::PatchParameter* p) const noexcept   { return livePatchParameter.load() == p; }

    /// Makes `p` the patch parameter that every later use sees, and returns once no earlier use
    /// is still running. Message thread.
    void publish (cmaj::PatchParameter* p) noexcept
    {
        livePatchParameter.store (p);

        while (usesInFlight.load() != 0)
            std::this_thread::yield();
    }
};

} // namespace cmaj::plugin

#pragma once

// The processor's editor: the patch's web page in a child component, sized after the patch's view
// and remembered in the processor for the next editor. Everything here runs on the message thread.
// Its member definitions are in editor/EditorDefinitions.h, compiled with the processor's; what it
// reads of the manifest is in editor/ViewOptions.h, compiled once.

#include "plugin/JUCEPluginBase.h"
#include "cmaj/PatchWebView.h"

namespace cmaj::plugin
{

template <typename DerivedType>
class JUCEPluginBase<DerivedType>::Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor (JUCEPluginBase&);
    ~Editor() override;

    /// Applies the view options and size again; with `reloadPage`, reloads the page too.
    void refreshEditor (bool reloadPage);

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    JUCEPluginBase& owner;
    std::unique_ptr<cmaj::PatchWebView> patchWebView;
    std::unique_ptr<juce::Component> webViewHolder;
    juce::LookAndFeel_V4 lookAndFeel;
    bool isResizing = false;

    /// The options that the patch view is sized from: the stored size, or the manifest's default
    /// view while none is stored, with 500 x 400 for a missing width or height.
    static choc::value::Value viewOptions (JUCEPluginBase&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace cmaj::plugin

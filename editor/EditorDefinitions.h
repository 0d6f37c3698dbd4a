/*
 * Defines the editor that shows the patch's web page in a JUCE holder component, and the
 * processor's createEditor that makes one. The constructor builds the patch view from viewOptions,
 * wraps its web view in the holder and calls refreshEditor, which sizes the holder and then sizes
 * the editor after it. resized and childBoundsChanged keep the editor and the holder the same
 * size, with isResizing stopping them from calling each other back. resized also stores the size
 * in the processor for the next editor's viewOptions.
 */
#pragma once

// The editor's member definitions, and the processor's createEditor.

#include "editor/Editor.h"
#include "editor/ViewOptions.h"
#include "choc/JUCEWebViewHolder.h"

namespace cmaj::plugin
{

template <typename DerivedType>
choc::value::Value JUCEPluginBase<DerivedType>::Editor::viewOptions (JUCEPluginBase& processor)
{
    // Both stored sizes are atomics read once each; when both are 0, the manifest's default view
    // decides the size.
    return createViewOptions (processor.storedViewWidth.load(), processor.storedViewHeight.load(),
                              *processor.patch->getManifest());
}

template <typename DerivedType>
JUCEPluginBase<DerivedType>::Editor::Editor (JUCEPluginBase& processor)
    : juce::AudioProcessorEditor (processor),
      owner (processor),
      patchWebView (std::make_unique<cmaj::PatchWebView> (*processor.patch, viewOptions (processor)))
{
    webViewHolder = choc::ui::createJUCEWebViewHolder (patchWebView->getWebView());
    webViewHolder->setSize (static_cast<int> (patchWebView->width), static_cast<int> (patchWebView->height));

    setResizeLimits (250, 160, 32768, 32768);

    // A fully transparent outline and background for any text editor that draws with this look and
    // feel.
    lookAndFeel.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000u));
    lookAndFeel.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000u));

    if (auto background = getViewBackground (*owner.patch->getManifest()); ! background.empty())
        lookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour::fromString (detail::toJuceString (background)));

    setLookAndFeel (&lookAndFeel);
    refreshEditor (false);
    patchWebView->pushStatusText (owner.getStatus().text);
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
}

template <typename DerivedType>
JUCEPluginBase<DerivedType>::Editor::~Editor()
{
    owner.editorBeingDeleted (this);
    // Detached here because the lookAndFeel member is destroyed along with the editor.
    setLookAndFeel (nullptr);
    // The holder was made over the patch view's web view, so it is released before that view.
    webViewHolder.reset();
    patchWebView.reset();
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::Editor::refreshEditor (bool reloadPage)
{
    owner.patch->addView (*patchWebView);
    patchWebView->update (viewOptions (owner));
    webViewHolder->setSize (static_cast<int> (patchWebView->width), static_cast<int> (patchWebView->height));
    setResizable (patchWebView->resizable, false);
    addAndMakeVisible (*webViewHolder);
    // With nullptr as the child, this resizes the editor to the holder's new size, at least 50 x
    // 50.
    childBoundsChanged (nullptr);

    // Only a web view that already has a native window has a page to reload.
    if (auto& webView = patchWebView->getWebView(); reloadPage && webView.getViewHandle() != 0)
        webView.evaluateJavascript ("document.location.reload()");
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    if (! patchWebView->getWebView().loadedOK())
    {
        // Made opaque before contrasting, so the text colour is chosen against the colour as it is
        // filled.
        g.setColour (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).withAlpha (1.0f).contrasting (0.6f));
        g.setFont (15.0f);
        g.drawFittedText ("The editor page could not be shown.", getLocalBounds().reduced (10), juce::Justification::centred, 2);
    }
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::Editor::resized()
{
    // Set while the holder is moved, so that childBoundsChanged, which the holder's setBounds can
    // call, doesn't set the editor's size again.
    isResizing = true;

    if (webViewHolder->isVisible())
    {
        webViewHolder->setBounds (0, 0, getWidth(), getHeight());

        // A zero size isn't stored, since 0 means that none is stored. A resize to 800 x 500
        // stores 800 and 500 for the next editor.
        if (getWidth() > 0 && getHeight() > 0)
        {
            owner.storedViewWidth = webViewHolder->getWidth();
            owner.storedViewHeight = webViewHolder->getHeight();
        }
    }

    isResizing = false;
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::Editor::childBoundsChanged (juce::Component*)
{
    // Follows the holder's size, at least 50 on each side: a 30 x 600 holder gives a 50 x 600
    // editor.
    if (! isResizing && webViewHolder->isVisible())
        setSize (std::max (50, webViewHolder->getWidth()), std::max (50, webViewHolder->getHeight()));
}

template <typename DerivedType>
juce::AudioProcessorEditor* JUCEPluginBase<DerivedType>::createEditor()
{
    return new Editor (*this);
}

} // namespace cmaj::plugin

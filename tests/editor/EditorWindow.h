#pragma once

// A host's window for a plug-in editor on the X display, and what a test sees of it on the screen.

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace murk::test
{

/// A top-level window without decorations that shows one editor at a fixed place on the screen
/// and follows the editor's size, as a host's plug-in window does. Message thread.
class EditorWindow : public juce::Component
{
public:
    /// Takes the editor over and shows it with its top-left corner at this screen position.
    EditorWindow (std::unique_ptr<juce::Component> editor, juce::Point<int> screenPosition = { 100, 100 });
    ~EditorWindow() override;

    juce::Component& getEditor() const noexcept   { return *editor; }

    /// Deletes the editor, as a host does when the user closes the window; the window stays.
    void deleteEditor();

    /// The editor's area in screen pixels.
    juce::Rectangle<int> getEditorScreenArea() const;

    void childBoundsChanged (juce::Component*) override;

private:
    std::unique_ptr<juce::Component> editor;
};

/// Opens the processor's editor, as a host does, in a new window at this screen position.
std::unique_ptr<EditorWindow> openEditor (juce::AudioProcessor&, juce::Point<int> screenPosition = { 100, 100 });

/// What the window's editor shows on the screen now.
juce::Image captureEditor (const EditorWindow&);

/// Runs the message loop until what the editor shows meets the condition, or the time-out passes;
/// returns the last image, and whether the condition was met.
std::pair<juce::Image, bool> waitForEditorImage (const EditorWindow&, const std::function<bool (const juce::Image&)>&,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds (20));

/// What the X server shows in this screen area now, read from the root window.
juce::Image captureScreen (juce::Rectangle<int> screenArea);

/// Writes the image as a PNG into the build's test artifact folder; returns the file.
juce::File saveArtifact (const juce::Image&, const juce::String& fileName);

/// How many pixels of the image area have this colour, each channel within the tolerance.
int countPixels (const juce::Image&, juce::Rectangle<int> area, juce::Colour, int tolerance = 6);

} // namespace murk::test

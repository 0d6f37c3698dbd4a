/*
 * Test helpers put a processor's editor into a desktop window, read its pixels from the X server
 * and wait on what they show. EditorWindow owns the editor as a child at (0, 0) and resizes itself
 * whenever the editor does, so the editor's screen area is the window's. openEditor asks the
 * processor for an editor and wraps it. captureEditor reads that area through captureScreen.
 * waitForEditorImage pumps the message loop between captures until a condition on the image holds.
 * countPixels and saveArtifact support the checks and keep images for inspection.
 */
#include "EditorWindow.h"
#include "JuceTestEnvironment.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <stdexcept>

namespace murk::test
{

// The window takes the editor's size, placed at screenPosition; addToDesktop with no style flags
// gives a plain window without a title bar.
EditorWindow::EditorWindow (std::unique_ptr<juce::Component> editorToShow, juce::Point<int> screenPosition)
    : editor (std::move (editorToShow))
{
    setOpaque (true);
    addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, 0);
    setBounds (editor->getBounds().withPosition (screenPosition));
    addToDesktop (0);
    setVisible (true);
}

EditorWindow::~EditorWindow()
{
    deleteEditor();
}

// The child is removed before it is destroyed, so the window never keeps a pointer to a deleted
// component; the null check makes repeated calls harmless.
void EditorWindow::deleteEditor()
{
    if (editor != nullptr)
    {
        removeChildComponent (editor.get());
        editor.reset();
    }
}

juce::Rectangle<int> EditorWindow::getEditorScreenArea() const
{
    return editor != nullptr ? editor->getScreenBounds() : juce::Rectangle<int>();
}

// This keeps the window matched to the editor when the editor is resized, for example by the
// editor itself; other children are ignored.
void EditorWindow::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == editor.get())
        setSize (editor->getWidth(), editor->getHeight());
}

//==============================================================================
std::unique_ptr<EditorWindow> openEditor (juce::AudioProcessor& processor, juce::Point<int> screenPosition)
{
    // The window takes ownership of the editor; a processor without an editor makes the test fail
    // with an exception instead of a null dereference.
    std::unique_ptr<juce::Component> editor (processor.createEditorIfNeeded());

    if (editor == nullptr)
        throw std::runtime_error ("the processor made no editor");

    return std::make_unique<EditorWindow> (std::move (editor), screenPosition);
}

juce::Image captureEditor (const EditorWindow& window)
{
    return captureScreen (window.getEditorScreenArea());
}

std::pair<juce::Image, bool> waitForEditorImage (const EditorWindow& window, const std::function<bool (const juce::Image&)>& condition,
                                                 std::chrono::milliseconds timeout)
{
    juce::Image image;
    // Each attempt gives the editor 20 ms of message loop to repaint before capturing; image keeps
    // the last capture even on timeout, so callers can save what was seen.
    auto met = runMessageLoopUntil ([&]
    {
        runMessageLoop (std::chrono::milliseconds (20));
        image = captureEditor (window);
        return condition (image);
    }, timeout);

    return { image, met };
}

juce::Image captureScreen (juce::Rectangle<int> area)
{
    // Each call opens and closes its own X connection through the unique_ptr deleter.
    std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        throw std::runtime_error ("no X display");

    auto destroyImage = [] (XImage* image) { XDestroyImage (image); };
    // Reading from the root window returns what is actually on screen, including anything
    // overlapping the editor.
    std::unique_ptr<XImage, decltype (destroyImage)> ximage (XGetImage (display.get(), DefaultRootWindow (display.get()),
                                                                          area.getX(), area.getY(),
                                                                          static_cast<unsigned> (area.getWidth()),
                                                                          static_cast<unsigned> (area.getHeight()),
                                                                          AllPlanes, ZPixmap),
                                                               destroyImage);
    if (ximage == nullptr)
        throw std::runtime_error ("could not read the screen area " + area.toString().toStdString());

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; for example,
            // 0x203040 gives red 0x20, green 0x30 and blue 0x40.
            auto pixel = XGetPixel (ximage.get(), x, y);
            pixels.setPixelColour (x, y, juce::Colour (static_cast<juce::uint8> ((pixel >> 16) & 0xff),
                                                       static_cast<juce::uint8> ((pixel >> 8) & 0xff),
                                                       static_cast<juce::uint8> (pixel & 0xff)));
        }
    }

    return image;
}

juce::File saveArtifact (const juce::Image& image, const juce::String& fileName)
{
    auto folder = juce::File (MURK_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    auto file = folder.getChildFile (fileName);
    // JUCE's FileOutputStream appends to an existing file, so an old artifact is deleted first.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw std::runtime_error ("could not write " + file.getFullPathName().toStdString());

    return file;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // Each channel must be within the tolerance, inclusive, and alpha is ignored: with tolerance
    // 2, 0x22 matches 0x20 but 0x23 does not.
    auto close = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs (int (a) - int (b)) <= tolerance; };
    // Clipping to the image keeps pixel reads inside it; an area fully outside the image counts 0.
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            auto pixel = image.getPixelAt (x, y);

            if (close (pixel.getRed(), colour.getRed()) && close (pixel.getGreen(), colour.getGreen())
                 && close (pixel.getBlue(), colour.getBlue()))
                ++count;
        }
    }

    return count;
}

} // namespace murk::test

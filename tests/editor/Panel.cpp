#include "Panel.h"
#include "EditorWindow.h"


namespace murk::test::panel
{

juce::Rectangle<int> getDialArea (Knob knob)
{
    // Saturation and Texture stack their two knobs; Wobble shows its four two by two.
    struct Place { int column, row; };
    const Place places[] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 2, 0 }, { 1, 1 }, { 2, 1 }, { 3, 0 }, { 3, 1 } };
    const int columnX[] = { 92, 282, 372, 562 }, rowY[] = { 127, 237 };

    auto place = places[knob];
    return { columnX[place.column], rowY[place.row], 60, 60 };
}

bool isShown (const juce::Image& image)
{
    return countPixels (image, image.getBounds(), groupColour, 2) > image.getWidth() * image.getHeight() / 4;
}

int getArcPixels (const juce::Image& image, Knob knob)
{
    return countPixels (image, getDialArea (knob), accentColour, 40);
}

} // namespace murk::test::panel

#pragma once

// What a test knows of the editor page as it shows on the screen: where the knobs are, and the
// colours that tell the panel and a knob's value arc apart from everything else.

#include <juce_gui_basics/juce_gui_basics.h>

namespace murk::test::panel
{

/// The background of the panel's three groups, and the colour of a knob's value arc.
inline const juce::Colour groupColour { 0xff252525 }, accentColour { 0xffff9800 };

/// The knobs in the page's order: drive, outGain, wowRate, wowDepth, flutterRate, flutterDepth, noise, tone.
enum Knob { drive, outGain, wowRate, wowDepth, flutterRate, flutterDepth, noise, tone };

/// A knob's 60 x 60 dial, in editor pixels.
juce::Rectangle<int> getDialArea (Knob);

/// Whether the image of the editor shows the panel (and not a status text or a blank page).
bool isShown (const juce::Image& editorImage);

/// How many pixels of the knob's dial show its value arc: none at the minimum, most at the maximum.
int getArcPixels (const juce::Image& editorImage, Knob);

} // namespace murk::test::panel

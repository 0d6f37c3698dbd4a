#pragma once

// The mouse of the X display, moved by xdotool as a user's would be (the events reach whichever
// window is under the pointer, the browser's own included). Every call keeps JUCE's message loop
// running until xdotool has finished.

#include <juce_gui_basics/juce_gui_basics.h>

namespace murk::test::pointer
{

void moveTo (juce::Point<int> screenPosition);
void press();
void release();

} // namespace murk::test::pointer

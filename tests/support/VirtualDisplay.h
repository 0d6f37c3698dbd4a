#pragma once

// A fresh X display for the tests of one program: Xvfb on a free display number,
// set as DISPLAY for the program and what it starts, ended when the program ends.

namespace murk::test
{

/// Starts the display once (later calls return at once) and returns whether it is up.
bool startVirtualDisplay();

} // namespace murk::test

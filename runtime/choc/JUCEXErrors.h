#pragma once

// The X errors of JUCE's own display connection, kept away from the program's X error handler.

#include <cstdint>

namespace choc::ui
{

/// From now on every X error on JUCE's display connection (opened here when it isn't open yet) is
/// dropped and counted, before Xlib looks for the program's X error handler: a host's handler
/// (GDK's, for one, ends the process), or one that the host or another plug-in installs later,
/// never sees an error of JUCE's requests, such as one about a window that another client
/// destroyed meanwhile. Errors on every other connection reach the program's handler exactly as
/// they would without this. The code stays loaded for as long as the process runs, since the
/// connection may outlive this module's use. Does nothing without a display. Message thread; a
/// later call costs little, and sets up the connection that JUCE has opened since, if any.
void keepJUCEXErrorsFromTheProgram();

/// How many errors on JUCE's display connections have been dropped so far. Any thread.
uint64_t getNumDroppedJUCEXErrors();

} // namespace choc::ui

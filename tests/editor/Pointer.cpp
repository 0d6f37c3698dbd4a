/*
 * Drives the X pointer with xdotool: each call runs xdotool to its end while JUCE's message loop
 * keeps running, and throws when it can't start or exits with a non-zero status.
 */
#include "Pointer.h"
#include "JuceTestEnvironment.h"

#include <stdexcept>

namespace murk::test::pointer
{

namespace
{
    void runXdotool (juce::StringArray arguments)
    {
        arguments.insert (0, "xdotool");
        juce::ChildProcess process;

        if (! process.start (arguments, 0))
            throw std::runtime_error ("could not start xdotool");

        // Runs the message loop in 2 ms steps, so windows under the pointer keep handling its
        // events.
        while (process.isRunning())
            runMessageLoop (std::chrono::milliseconds (2));

        if (auto status = process.getExitCode(); status != 0)
            throw std::runtime_error ("xdotool " + arguments.joinIntoString (" ").toStdString()
                                      + " failed with status " + std::to_string (status));
    }
}

void moveTo (juce::Point<int> position)
{
    // With --sync, xdotool returns only once the pointer has reached the position.
    runXdotool ({ "mousemove", "--sync", juce::String (position.x), juce::String (position.y) });
}

// Press and release are separate, so a test can move the pointer between them to drag.
void press()     { runXdotool ({ "mousedown", "1" }); }
void release()   { runXdotool ({ "mouseup", "1" }); }

} // namespace murk::test::pointer

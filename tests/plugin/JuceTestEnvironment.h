#pragma once

// JUCE set up for a test program: the thread that runs the tests is JUCE's message thread, and a
// test runs the message loop itself when it needs posted calls delivered.

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace murk::test
{

/// Delivers the messages posted so far, and those that arrive within the given time.
void runMessageLoop (std::chrono::milliseconds = std::chrono::milliseconds (20));

/// Runs the message loop until the condition holds or the time-out passes; returns the condition.
bool runMessageLoopUntil (const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds (10));

} // namespace murk::test

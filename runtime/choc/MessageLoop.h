#pragma once

// One process-wide message loop: functions posted from any thread run, in posting order, on the
// loop's thread. A host application with its own loop hands the functions to it through a
// dispatcher (the plug-in shell binds juce::MessageManager::callAsync); a plain program or a test
// drives the loop itself with runPending() or run().

#include <functional>

namespace choc::messageloop
{

/// Makes the calling thread the loop's thread. Calling it from another thread moves the loop to
/// that thread (functions still queued then run there); calling it again from the same thread keeps it.
void initialise();

/// True on the loop's thread (false everywhere before initialise()).
bool isMessageThread();

/// Queues a function to run on the loop's thread; safe to call from any thread. With a dispatcher
/// set, the function is handed to the dispatcher at once instead.
void postMessage (std::function<void()>);

/// Sets (or, with an empty function, clears) the dispatcher that receives every posted function.
/// Functions already queued are handed to it at once, in order.
void setDispatcher (std::function<void (std::function<void()>)>);

/// On the loop's thread: runs the functions queued so far (not ones they post in turn) and returns
/// how many ran. Elsewhere it runs nothing and returns 0.
int runPending();

/// On the loop's thread: runs posted functions as they arrive until stop() is reached.
/// Returns at once when called on another thread.
void run();

/// Makes run() return once the functions posted before this call have run; callable from any thread.
void stop();

} // namespace choc::messageloop

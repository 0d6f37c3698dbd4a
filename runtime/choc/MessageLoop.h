#pragma once

// One process-wide message loop: functions posted from any thread run, in posting order, on the
// loop's thread, and so do the callbacks of watched file descriptors. A host application with its
// own loop takes both over through a dispatcher and a file descriptor watcher (the plug-in shell
// binds juce::MessageManager::callAsync and juce::LinuxEventLoop's descriptor callbacks); a plain
// program or a test drives the loop itself with runPending() or run().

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

/// Calls the function on the loop's thread whenever the descriptor can be read without blocking
/// (data, end of file or an error), until unwatchFileDescriptor(). One watch per descriptor: a
/// second call for the same one replaces its function. Loop's thread.
void watchFileDescriptor (int fileDescriptor, std::function<void()> onReadable);

/// Ends the watch; the function is not called again after this returns. Loop's thread.
void unwatchFileDescriptor (int fileDescriptor);

/// A host loop's way of watching descriptors: `watch` starts calling a function when the
/// descriptor is readable, `unwatch` stops it.
struct FileDescriptorWatcher
{
    std::function<void (int fileDescriptor, std::function<void()> onReadable)> watch;
    std::function<void (int fileDescriptor)> unwatch;
};

/// Hands every watch to the given watcher (or, with empty functions, back to run() and
/// runPending()). Watches made so far move over at once. Loop's thread.
void setFileDescriptorWatcher (FileDescriptorWatcher);

/// On the loop's thread: calls the functions of the watched descriptors that are readable now,
/// then runs the functions queued so far (not ones they post in turn), and returns how many calls
/// it made. Elsewhere it runs nothing and returns 0.
int runPending();

/// On the loop's thread: runs posted functions and descriptor callbacks as they arrive until
/// stop() is reached. Returns at once when called on another thread.
void run();

/// Makes run() return once the functions posted before this call have run; callable from any thread.
void stop();

} // namespace choc::messageloop

#pragma once

// The runtime's message loop run by JUCE's: posted functions through juce::MessageManager and
// watched descriptors through juce::LinuxEventLoop, which a plug-in's host loop drives too.

#include "choc/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace cmaj::plugin
{
    /// Binds the loop to JUCE's message thread, so that the runtime's deliveries to the editor
    /// page, and the web view's traffic with its browser, run there. Message thread.
    inline void bindMessageLoopToJUCE()
    {
        choc::messageloop::setDispatcher ([] (std::function<void()> f) { juce::MessageManager::callAsync (std::move (f)); });
        choc::messageloop::setFileDescriptorWatcher ({
            [] (int fd, std::function<void()> onReadable) { juce::LinuxEventLoop::registerFdCallback (fd, [f = std::move (onReadable)] (int) { f(); }); },
            [] (int fd) { juce::LinuxEventLoop::unregisterFdCallback (fd); }
        });
        choc::messageloop::initialise();
    }
}

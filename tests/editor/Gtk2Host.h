#pragma once

// A host built the way a GTK 2 host such as Ardour shows a VST3 plug-in's view: GTK's main loop
// is the host's run loop, and the plug-in's descriptors and timers are served from it; the view
// is attached to an X window of the host's inside a GTK window, and closing the window only hides
// it. GDK's own X error handler stays in place, so an X error that reaches it ends the process.
// Everything here runs on the thread that called gtk_init.

#include <pluginterfaces/gui/iplugview.h>

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace murk::test::gtk2
{

/// Runs GTK's main loop until the condition holds or the time-out passes; returns the condition.
bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (20));

/// Runs GTK's main loop for a while.
void runFor (std::chrono::milliseconds);

/// Runs xdotool with these arguments while GTK's main loop runs.
void xdotool (std::vector<std::string> arguments);

/// Clicks the first mouse button at this screen position.
void clickAt (juce::Point<int> screenPosition);

/// The host's run loop, as a plug-in sees it through its view's frame.
class RunLoop : public Steinberg::Linux::IRunLoop
{
public:
    ~RunLoop();

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler*) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override    { return 1; }
    Steinberg::uint32 PLUGIN_API release() override   { return 1; }

private:
    std::multimap<Steinberg::Linux::IEventHandler*, unsigned int> watches;
    std::multimap<Steinberg::Linux::ITimerHandler*, unsigned int> timers;
};

/// A host window with one plug-in view in it: a top-level GTK window whose child has an X window
/// of its own, which the view is attached to.
class PluginWindow : public Steinberg::IPlugFrame
{
public:
    /// Creates the window at this screen position, sized after the view, and attaches the view.
    PluginWindow (Steinberg::IPlugView&, RunLoop&, juce::Point<int> screenPosition = { 100, 100 });

    /// Removes the view from the window and destroys the window, as a host does that closes the
    /// editor for good; the view is the caller's to release.
    ~PluginWindow();

    void show();
    void hide();

    /// Destroys the window without removing the view first.
    void destroyWithTheViewInIt();

    /// Whether the X server has the view's window on the screen.
    bool isOnScreen() const;

    /// The area of the host's window that the view fills, in screen pixels.
    juce::Rectangle<int> getViewScreenArea() const;

    /// The top-level window's X window.
    unsigned long getWindowID() const;

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override    { return 1; }
    Steinberg::uint32 PLUGIN_API release() override   { return 1; }

private:
    Steinberg::IPlugView* view;
    RunLoop& runLoop;
    GtkWidget* window = nullptr;
    GtkWidget* viewArea = nullptr;
};

/// Another program that moves the keyboard focus back and forth between a host's window and
/// short-lived windows of its own, each destroyed as soon as it has the focus, as a program's
/// popups and browsers do. It runs on a thread of its own, with its own connection to the display.
/// Returns once it has done so this many times, with GTK's main loop running meanwhile.
void moveTheFocusThroughVanishingWindows (unsigned long hostWindow, int times);

/// Another top-level window of the host, which takes the focus when clicked.
class OtherWindow
{
public:
    explicit OtherWindow (juce::Rectangle<int> screenArea);
    ~OtherWindow();

    juce::Rectangle<int> getScreenArea() const;

    /// Whether it has the keyboard focus.
    bool isActive() const;

private:
    GtkWidget* window;
};

} // namespace murk::test::gtk2

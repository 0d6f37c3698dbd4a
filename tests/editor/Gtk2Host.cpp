/*
 * Lets a VST3 plug-in's view live in a GTK 2 host and lets tests drive that host. RunLoop turns
 * the plug-in's descriptor handlers and timers into GLib sources on the default main context,
 * keyed by handler so that unregistering drops them all. PluginWindow builds a top-level window
 * around a drawing area, attaches the view to the drawing area's X window, passes focus changes on
 * as XEmbed messages, and hands IRunLoop queries to the RunLoop. The free functions spin GLib's
 * loop until a condition holds, run xdotool, and move the X focus from a second thread over its
 * own XCB connection.
 */
#include "Gtk2Host.h"
#include "RawVst3Host.h"

#include <gdk/gdkx.h>
#include <xcb/xcb.h>
#include <gtk/gtk.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <stdexcept>

namespace murk::test::gtk2
{

using namespace Steinberg;

namespace
{
    /// Removes the sources that the run loop keeps for this handler.
    template <typename Handler>
    void removeSources (std::multimap<Handler*, unsigned int>& sources, Handler* handler)
    {
        // A handler registered twice has two entries here, and both sources go.
        auto [first, last] = sources.equal_range (handler);

        for (auto i = first; i != last; ++i)
            g_source_remove (i->second);

        // Erased after removal, so that the destructor never removes a source a second time.
        sources.erase (first, last);
    }

    // One per descriptor registration, owned by its GLib source and deleted by that source's
    // destroy notify.
    struct Watch
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    // Returning TRUE keeps the watch until it is unregistered; the handler gets only the
    // descriptor, never the condition.
    gboolean serveDescriptor (GIOChannel*, GIOCondition, gpointer data)
    {
        auto* watch = static_cast<Watch*> (data);
        watch->handler->onFDIsSet (watch->fd);
        return TRUE;
    }

    // TRUE keeps the timer repeating at its interval until it is unregistered.
    gboolean serveTimer (gpointer handler)
    {
        static_cast<Linux::ITimerHandler*> (handler)->onTimer();
        return TRUE;
    }

    /// Sends an XEmbed message to the window that the view put into the host's window, as GTK's
    /// embedding widget tells its embedded window of focus and activation. The window may be gone
    /// by now: the host traps the error, as GTK does.
    void sendXEmbedMessage (GtkWidget* embedder, long message, long detail = 0, long data1 = 0)
    {
        // The drawing area's own X window; the view's window is taken to be its first child.
        auto* display = GDK_WINDOW_XDISPLAY (gtk_widget_get_window (embedder));
        auto embedderWindow = GDK_WINDOW_XID (gtk_widget_get_window (embedder));

        // The child may be destroyed at any moment, so XQueryTree and XSendEvent run inside GDK's
        // trap and not under GDK's handler, which would end the process.
        gdk_error_trap_push();
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        // XQueryTree returns zero on failure; only the first child gets the message.
        if (XQueryTree (display, embedderWindow, &root, &parent, &children, &numChildren) != 0 && numChildren > 0)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[0];
            event.xclient.message_type = gdk_x11_get_xatom_by_name ("_XEMBED");
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long> (gdk_x11_get_server_time (gtk_widget_get_window (embedder)));
            event.xclient.data.l[1] = message;
            event.xclient.data.l[2] = detail;
            event.xclient.data.l[3] = data1;
            XSendEvent (display, children[0], False, NoEventMask, &event);
        }

        // XQueryTree may leave children null when there are none.
        if (children != nullptr)
            XFree (children);

        // Flushed before the pop, so that errors of these requests are caught by this trap.
        gdk_flush();
        gdk_error_trap_pop();
    }

    // XEmbed's message numbers; 3 is left out because this host never sends it.
    enum XEmbedMessage { embeddedNotify = 0, windowActivate = 1, windowDeactivate = 2, focusIn = 4, focusOut = 5 };

    // Activation comes before focus-in; FALSE lets GTK go on with its own handling of the event.
    gboolean tellOfFocusIn (GtkWidget*, GdkEventFocus*, gpointer viewArea)
    {
        sendXEmbedMessage (static_cast<GtkWidget*> (viewArea), windowActivate);
        sendXEmbedMessage (static_cast<GtkWidget*> (viewArea), focusIn);
        return FALSE;
    }

    // The reverse order of tellOfFocusIn: focus goes before the window is deactivated.
    gboolean tellOfFocusOut (GtkWidget*, GdkEventFocus*, gpointer viewArea)
    {
        sendXEmbedMessage (static_cast<GtkWidget*> (viewArea), focusOut);
        sendXEmbedMessage (static_cast<GtkWidget*> (viewArea), windowDeactivate);
        return FALSE;
    }

    // Origin of the widget's GdkWindow in root coordinates, plus its allocated size.
    juce::Rectangle<int> screenAreaOf (GtkWidget* widget)
    {
        int x = 0, y = 0;
        gdk_window_get_origin (gtk_widget_get_window (widget), &x, &y);

        GtkAllocation allocation;
        gtk_widget_get_allocation (widget, &allocation);
        return { x, y, allocation.width, allocation.height };
    }
}

// Without the tick, g_main_context_iteration could block forever when no event comes; with it the
// loop wakes at least every 5 ms to check the condition and the deadline.
bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // A tick, so that the loop looks at the condition even when nothing else happens.
    auto tick = g_timeout_add (5, [] (gpointer) -> gboolean { return TRUE; }, nullptr);
    auto end = std::chrono::steady_clock::now() + timeout;
    bool met = false;

    // The condition is checked before any iteration, so one already true returns at once, and a
    // zero time-out still checks it once.
    while (! (met = condition()) && std::chrono::steady_clock::now() < end)
        g_main_context_iteration (nullptr, TRUE);

    g_source_remove (tick);
    return met;
}

void runFor (std::chrono::milliseconds duration)
{
    auto end = std::chrono::steady_clock::now() + duration;
    // The time-out is a second longer than the duration, so that reaching the end time, not the
    // time-out, ends the loop.
    runUntil ([end] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds (1));
}

void xdotool (std::vector<std::string> arguments)
{
    // The program and its arguments go straight to the process, with no shell between them.
    juce::StringArray command ("xdotool");

    for (auto& argument : arguments)
        command.add (argument);

    juce::ChildProcess process;

    if (! process.start (command, 0))
        throw std::runtime_error ("could not start xdotool");

    // The loop keeps running so the GTK windows answer what xdotool does to them; it waits at most
    // 10 s.
    runUntil ([&] { return ! process.isRunning(); }, std::chrono::seconds (10));

    // A run still going after 10 s counts as a failure, as does a non-zero exit code.
    if (process.isRunning() || process.getExitCode() != 0)
        throw std::runtime_error ("xdotool " + command.joinIntoString (" ").toStdString() + " failed");
}

void clickAt (juce::Point<int> position)
{
    // One xdotool run moves the pointer and then clicks button 1 there.
    xdotool ({ "mousemove", std::to_string (position.x), std::to_string (position.y), "click", "1" });
}

void moveTheFocusThroughVanishingWindows (unsigned long hostWindow, int times)
{
    // Set by the thread as its last step; the main thread only polls it.
    std::atomic<bool> done { false };

    // Through XCB, whose errors come back as replies and never reach the process's X error handler.
    std::thread other ([&]
    {
        auto* connection = xcb_connect (nullptr, nullptr);
        auto* screen = xcb_setup_roots_iterator (xcb_get_setup (connection)).data;

        // A round trip: the reply arrives only after the server has handled every earlier request;
        // the events and errors that came meanwhile are then thrown away.
        auto sync = [connection]
        {
            free (xcb_get_input_focus_reply (connection, xcb_get_input_focus (connection), nullptr));

            while (auto* event = xcb_poll_for_event (connection))
                free (event);
        };

        // When the connection failed, no window is made, but the connection is still closed and
        // done is still set, so the wait ends.
        if (xcb_connection_has_error (connection) == 0 && screen != nullptr)
        {
            // Override-redirect keeps the window manager away, so the focus can be set on the
            // window directly.
            const uint32_t overrideRedirect = 1;

            for (int i = 0; i < times; ++i)
            {
                auto window = xcb_generate_id (connection);
                xcb_create_window (connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 8, 8, 0,
                                   XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
                xcb_map_window (connection, window);
                // Each step is synced before the next, so the server sees host focus, then the new
                // window's focus, then that window's destruction, in this order.
                xcb_set_input_focus (connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t> (hostWindow), XCB_CURRENT_TIME);
                sync();
                xcb_set_input_focus (connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
                sync();
                // With XCB_INPUT_FOCUS_PARENT, destroying the focused window sends the focus to
                // its parent, the root.
                xcb_destroy_window (connection, window);
                sync();
            }
        }

        xcb_disconnect (connection);
        done = true;
    });

    // Waits at most 60 s, but joins the thread in any case.
    runUntil ([&] { return done.load(); }, std::chrono::seconds (60));
    other.join();
}

//==============================================================================
RunLoop::~RunLoop()
{
    // Removing a watch's source also deletes its Watch through the destroy notify.
    for (auto& [handler, source] : watches)
        g_source_remove (source);

    for (auto& [handler, source] : timers)
        g_source_remove (source);
}

tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    // The watch takes its own reference to the channel, so dropping ours leaves the channel to the
    // watch.
    auto* channel = g_io_channel_unix_new (fd);
    // ERR and HUP are included, so the handler also runs when the descriptor fails or hangs up.
    auto source = g_io_add_watch_full (channel, G_PRIORITY_DEFAULT, GIOCondition (G_IO_IN | G_IO_PRI | G_IO_ERR | G_IO_HUP),
                                       serveDescriptor, new Watch { handler, fd },
                                       [] (gpointer watch) { delete static_cast<Watch*> (watch); });
    g_io_channel_unref (channel);
    watches.emplace (handler, source);
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    removeSources (watches, handler);
    return kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;

    // The interval is in milliseconds; the timer is served from GTK's loop, so it fires only while
    // that loop runs.
    timers.emplace (handler, g_timeout_add (static_cast<guint> (milliseconds), serveTimer, handler));
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    removeSources (timers, handler);
    return kResultOk;
}

tresult PLUGIN_API RunLoop::queryInterface (const TUID iid, void** result)
{
    return answerQuery<Linux::IRunLoop> (this, iid, result);
}

//==============================================================================
PluginWindow::PluginWindow (IPlugView& viewToShow, RunLoop& loop, juce::Point<int> screenPosition)
    : view (&viewToShow), runLoop (loop)
{
    // Throws before any GTK window is made.
    if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        throw std::runtime_error ("the view can't be shown in an X window");

    ViewRect size;
    view->getSize (&size);

    window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "Murk");
    gtk_window_move (GTK_WINDOW (window), screenPosition.x, screenPosition.y);
    // The user can't resize it; its size follows the drawing area's size request, which resizeView
    // sets.
    gtk_window_set_resizable (GTK_WINDOW (window), FALSE);

    viewArea = gtk_drawing_area_new();
    gtk_widget_set_size_request (viewArea, size.getWidth(), size.getHeight());
    gtk_container_add (GTK_CONTAINER (window), viewArea);
    // Showing realizes the widgets, so the drawing area has an X window before its ID is read
    // below.
    gtk_widget_show_all (window);

    // Set before attached, so that during attachment the view can already reach the run loop
    // through the frame.
    view->setFrame (this);

    auto embedder = GDK_WINDOW_XID (gtk_widget_get_window (viewArea));

    if (view->attached (reinterpret_cast<void*> (embedder), kPlatformTypeX11EmbedWindowID) != kResultOk)
        throw std::runtime_error ("the view could not be attached");

    // Like GTK's embedding widget, the host tells the view's window of its embedding and of every
    // change of focus.
    sendXEmbedMessage (viewArea, embeddedNotify, 0, static_cast<long> (embedder));
    g_signal_connect (window, "focus-in-event", G_CALLBACK (tellOfFocusIn), viewArea);
    g_signal_connect (window, "focus-out-event", G_CALLBACK (tellOfFocusOut), viewArea);
}

PluginWindow::~PluginWindow()
{
    if (view != nullptr)
    {
        // The view is removed while its parent X window still exists, and only then is the frame
        // cleared and the window destroyed.
        view->removed();
        view->setFrame (nullptr);
    }

    if (window != nullptr)
        gtk_widget_destroy (window);
}

void PluginWindow::show()
{
    gtk_widget_show_all (window);
    // Raises the window and asks for the focus.
    gtk_window_present (GTK_WINDOW (window));
}

void PluginWindow::hide()
{
    // Only unmaps the window; the view stays attached.
    gtk_widget_hide (window);
}

void PluginWindow::destroyWithTheViewInIt()
{
    // With every member cleared, the destructor neither calls removed on the view nor destroys the
    // window again.
    gtk_widget_destroy (window);
    window = nullptr;
    viewArea = nullptr;
    view = nullptr;
}

bool PluginWindow::isOnScreen() const
{
    // False once the window is destroyed; viewable means the window and all its ancestors are
    // mapped.
    return viewArea != nullptr && gdk_window_is_viewable (gtk_widget_get_window (viewArea));
}

juce::Rectangle<int> PluginWindow::getViewScreenArea() const
{
    return screenAreaOf (viewArea);
}

unsigned long PluginWindow::getWindowID() const
{
    return GDK_WINDOW_XID (gtk_widget_get_window (window));
}

tresult PLUGIN_API PluginWindow::resizeView (IPlugView* resizedView, ViewRect* newSize)
{
    // Only the view shown here may resize, and only with a size.
    if (resizedView != view || newSize == nullptr)
        return kInvalidArgument;

    // The window follows the new size request, and the view's own onSize answer is returned.
    gtk_widget_set_size_request (viewArea, newSize->getWidth(), newSize->getHeight());
    return view->onSize (newSize);
}

tresult PLUGIN_API PluginWindow::queryInterface (const TUID iid, void** result)
{
    // IRunLoop queries go to the run loop, which is how the plug-in finds the host's loop through
    // its frame.
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        return runLoop.queryInterface (iid, result);

    return answerQuery<IPlugFrame> (this, iid, result);
}

//==============================================================================
OtherWindow::OtherWindow (juce::Rectangle<int> area)
    : window (gtk_window_new (GTK_WINDOW_TOPLEVEL))
{
    gtk_window_set_title (GTK_WINDOW (window), "Editor");
    gtk_window_move (GTK_WINDOW (window), area.getX(), area.getY());
    gtk_window_set_default_size (GTK_WINDOW (window), area.getWidth(), area.getHeight());
    // The entry gives the window something that takes keyboard focus.
    gtk_container_add (GTK_CONTAINER (window), gtk_entry_new());
    gtk_widget_show_all (window);
}

OtherWindow::~OtherWindow()
{
    gtk_widget_destroy (window);
}

juce::Rectangle<int> OtherWindow::getScreenArea() const
{
    return screenAreaOf (window);
}

bool OtherWindow::isActive() const
{
    // True while this window has the top-level focus.
    return gtk_window_is_active (GTK_WINDOW (window));
}

} // namespace murk::test::gtk2

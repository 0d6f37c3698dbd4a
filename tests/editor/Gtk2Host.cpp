#include "Gtk2Host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <juce_core/juce_core.h>

#include <cstring>
#include <stdexcept>

namespace murk::test::gtk2
{

using namespace Steinberg;

namespace
{
    template <typename Interface, typename Object>
    tresult answerQuery (Object* object, const TUID iid, void** result)
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *result = static_cast<Interface*> (object);
            return kResultOk;
        }

        *result = nullptr;
        return kNoInterface;
    }

    struct Watch
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    gboolean serveDescriptor (GIOChannel*, GIOCondition, gpointer data)
    {
        auto* watch = static_cast<Watch*> (data);
        watch->handler->onFDIsSet (watch->fd);
        return TRUE;
    }

    gboolean serveTimer (gpointer handler)
    {
        static_cast<Linux::ITimerHandler*> (handler)->onTimer();
        return TRUE;
    }

    juce::Rectangle<int> screenAreaOf (GtkWidget* widget)
    {
        int x = 0, y = 0;
        gdk_window_get_origin (gtk_widget_get_window (widget), &x, &y);

        GtkAllocation allocation;
        gtk_widget_get_allocation (widget, &allocation);
        return { x, y, allocation.width, allocation.height };
    }
}

bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // A tick, so that the loop looks at the condition even when nothing else happens.
    auto tick = g_timeout_add (5, [] (gpointer) -> gboolean { return TRUE; }, nullptr);
    auto end = std::chrono::steady_clock::now() + timeout;
    bool met = false;

    while (! (met = condition()) && std::chrono::steady_clock::now() < end)
        g_main_context_iteration (nullptr, TRUE);

    g_source_remove (tick);
    return met;
}

void runFor (std::chrono::milliseconds duration)
{
    auto end = std::chrono::steady_clock::now() + duration;
    runUntil ([end] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds (1));
}

void xdotool (std::vector<std::string> arguments)
{
    juce::StringArray command ("xdotool");

    for (auto& argument : arguments)
        command.add (argument);

    juce::ChildProcess process;

    if (! process.start (command, 0))
        throw std::runtime_error ("could not start xdotool");

    runUntil ([&] { return ! process.isRunning(); }, std::chrono::seconds (10));

    if (process.isRunning() || process.getExitCode() != 0)
        throw std::runtime_error ("xdotool " + command.joinIntoString (" ").toStdString() + " failed");
}

void clickAt (juce::Point<int> position)
{
    xdotool ({ "mousemove", std::to_string (position.x), std::to_string (position.y), "click", "1" });
}

//==============================================================================
RunLoop::~RunLoop()
{
    for (auto& [handler, source] : watches)
        g_source_remove (source);

    for (auto& [handler, source] : timers)
        g_source_remove (source);
}

tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    auto* channel = g_io_channel_unix_new (fd);
    auto source = g_io_add_watch_full (channel, G_PRIORITY_DEFAULT, GIOCondition (G_IO_IN | G_IO_PRI | G_IO_ERR | G_IO_HUP),
                                       serveDescriptor, new Watch { handler, fd },
                                       [] (gpointer watch) { delete static_cast<Watch*> (watch); });
    g_io_channel_unref (channel);
    watches.emplace (handler, source);
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    auto [first, last] = watches.equal_range (handler);

    for (auto i = first; i != last; ++i)
        g_source_remove (i->second);

    watches.erase (first, last);
    return kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;

    timers.emplace (handler, g_timeout_add (static_cast<guint> (milliseconds), serveTimer, handler));
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    auto [first, last] = timers.equal_range (handler);

    for (auto i = first; i != last; ++i)
        g_source_remove (i->second);

    timers.erase (first, last);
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
    if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        throw std::runtime_error ("the view can't be shown in an X window");

    ViewRect size;
    view->getSize (&size);

    window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "Murk");
    gtk_window_move (GTK_WINDOW (window), screenPosition.x, screenPosition.y);
    gtk_window_set_resizable (GTK_WINDOW (window), FALSE);

    viewArea = gtk_drawing_area_new();
    gtk_widget_set_size_request (viewArea, size.getWidth(), size.getHeight());
    gtk_container_add (GTK_CONTAINER (window), viewArea);
    gtk_widget_realize (viewArea);

    view->setFrame (this);

    if (view->attached (reinterpret_cast<void*> (GDK_WINDOW_XID (gtk_widget_get_window (viewArea))), kPlatformTypeX11EmbedWindowID) != kResultOk)
        throw std::runtime_error ("the view could not be attached");
}

PluginWindow::~PluginWindow()
{
    if (view != nullptr)
    {
        view->removed();
        view->setFrame (nullptr);
    }

    if (window != nullptr)
        gtk_widget_destroy (window);
}

void PluginWindow::show()
{
    gtk_widget_show_all (window);
    gtk_window_present (GTK_WINDOW (window));
}

void PluginWindow::hide()
{
    gtk_widget_hide (window);
}

void PluginWindow::destroyWithTheViewInIt()
{
    gtk_widget_destroy (window);
    window = nullptr;
    viewArea = nullptr;
    view = nullptr;
}

bool PluginWindow::isOnScreen() const
{
    return viewArea != nullptr && gdk_window_is_viewable (gtk_widget_get_window (viewArea));
}

juce::Rectangle<int> PluginWindow::getViewScreenArea() const
{
    return screenAreaOf (viewArea);
}

tresult PLUGIN_API PluginWindow::resizeView (IPlugView* resizedView, ViewRect* newSize)
{
    if (resizedView != view || newSize == nullptr)
        return kInvalidArgument;

    gtk_widget_set_size_request (viewArea, newSize->getWidth(), newSize->getHeight());
    return view->onSize (newSize);
}

tresult PLUGIN_API PluginWindow::queryInterface (const TUID iid, void** result)
{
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
    return gtk_window_is_active (GTK_WINDOW (window));
}

} // namespace murk::test::gtk2

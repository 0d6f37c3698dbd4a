// The built Murk.vst3 in a host that uses GTK 2 (as Ardour does): opening the editor must not
// bring GTK 3 or WebKit into the host's process, where they would abort it, and nothing the editor
// does may give GDK's X error handler an error, since that handler ends the host.

#include "EditorWindow.h"
#include "Gtk2Host.h"
#include "HostMain.h"
#include "Panel.h"
#include "Processes.h"
#include "RawVst3Host.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <memory>

using namespace murk::test;
using namespace std::chrono_literals;

TEST (EditorInGtk2Host, ShowsThePageWithoutLoadingGtk3)
{
    if (! isGtk2Host)
        GTEST_SKIP() << "run with --gtk2";

    auto plugin = loadBuiltVst3 (44100.0, 512);
    auto window = openEditor (*plugin);

    auto [image, shown] = waitForEditorImage (*window, panel::isShown);
    saveArtifact (image, "gtk2-host-panel.png");
    EXPECT_TRUE (shown);

    auto maps = juce::File ("/proc/self/maps").loadFileAsString();
    EXPECT_TRUE (maps.contains ("libgtk-x11-2.0"));

    for (auto library : { "libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk" })
        EXPECT_FALSE (maps.contains (library)) << library << " is loaded in the host";
}

namespace
{
    /// The plug-in's view in a window of the GTK 2 host, opened as Ardour opens it.
    struct OpenView
    {
        OpenView (RawVst3Plugin& plugin, gtk2::RunLoop& runLoop)
            : view (plugin.createView()),
              window (std::make_unique<gtk2::PluginWindow> (*view, runLoop))
        {
            window->show();
        }

        ~OpenView()
        {
            window.reset();

            if (view != nullptr)
                view->release();
        }

        bool showsThePanel() const
        {
            return window->isOnScreen() && panel::isShown (captureScreen (window->getViewScreenArea()));
        }

        juce::Point<int> getPagePoint() const
        {
            // Between the knobs, on the page's background.
            return window->getViewScreenArea().getTopLeft() + juce::Point<int> (20, 200);
        }

        Steinberg::IPlugView* view;
        std::unique_ptr<gtk2::PluginWindow> window;
    };

    bool waitForNoHelper()
    {
        return gtk2::runUntil ([] { return webViewHelpers().empty(); }, 15s);
    }
}

TEST (EditorInGtk2Host, SurvivesHidingClosingAndReopeningWithTheFocusMovingInAndOut)
{
    if (! isGtk2Host)
        GTEST_SKIP() << "run with --gtk2";

    gtk2::RunLoop runLoop;
    RawVst3Plugin plugin (44100.0, 512);
    gtk2::OtherWindow otherWindow ({ 900, 100, 300, 200 });
    ASSERT_TRUE (gtk2::runUntil ([&] { return otherWindow.isActive(); }));

    // Ardour creates the first view, drops it about a second later, and creates it again.
    auto open = std::make_unique<OpenView> (plugin, runLoop);
    ASSERT_TRUE (gtk2::runUntil ([&] { return open->window->isOnScreen(); }));
    open.reset();
    open = std::make_unique<OpenView> (plugin, runLoop);
    ASSERT_TRUE (gtk2::runUntil ([&] { return open->showsThePanel(); }));

    for (int cycle = 0; cycle < 30; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));

        // The focus goes into the page, then the user closes the window: the host hides it.
        gtk2::clickAt (open->getPagePoint());
        ASSERT_TRUE (gtk2::runUntil ([&] { return ! otherWindow.isActive(); }));
        open->window->hide();
        ASSERT_TRUE (gtk2::runUntil ([&] { return ! open->window->isOnScreen(); }));

        // Shown again, with the focus moving in and out of it.
        open->window->show();
        ASSERT_TRUE (gtk2::runUntil ([&] { return open->window->isOnScreen(); }));
        gtk2::clickAt (open->getPagePoint());
        gtk2::moveTheFocusThroughVanishingWindows (open->window->getWindowID(), 20);
        gtk2::clickAt (otherWindow.getScreenArea().getCentre());
        ASSERT_TRUE (gtk2::runUntil ([&] { return otherWindow.isActive(); }));

        // Closed for good and opened again; every other time before the page has loaded.
        gtk2::clickAt (open->getPagePoint());
        open.reset();
        open = std::make_unique<OpenView> (plugin, runLoop);
        ASSERT_TRUE (gtk2::runUntil ([&] { return cycle % 2 == 0 ? open->window->isOnScreen() : open->showsThePanel(); }));
    }

    open.reset();
    EXPECT_TRUE (waitForNoHelper());
}

TEST (EditorInGtk2Host, SurvivesAnInstanceDeletedWithItsEditorOpenAndThenItsParentWindowDestroyed)
{
    if (! isGtk2Host)
        GTEST_SKIP() << "run with --gtk2";

    gtk2::RunLoop runLoop;
    auto plugin = std::make_unique<RawVst3Plugin> (44100.0, 512);
    auto* view = plugin->createView();
    gtk2::PluginWindow window (*view, runLoop);
    window.show();
    ASSERT_TRUE (gtk2::runUntil ([&] { return window.isOnScreen() && panel::isShown (captureScreen (window.getViewScreenArea())); }));
    gtk2::clickAt (window.getViewScreenArea().getTopLeft() + juce::Point<int> (20, 200));

    // The view is never released: after its instance has gone, that would use the freed instance
    // inside JUCE's VST3 wrapper. The server destroys the plug-in's windows with their parent.
    plugin.reset();
    window.destroyWithTheViewInIt();

    EXPECT_TRUE (waitForNoHelper());
    gtk2::runFor (500ms);
}

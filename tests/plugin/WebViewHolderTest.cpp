// The JUCE holder of a web view in a real window on a fresh virtual display, with the real browser
// helper: the page shows inside the window, the holder lets go of the window when the browser dies,
// and no X error about the browser's window reaches the program's handler.

#include <gtest/gtest.h> // before the X headers and their macros

#include "JuceTestEnvironment.h"
#include "Processes.h"
#include "TestPage.h"
#include "VirtualDisplay.h"

#include "choc/JUCEWebViewHolder.h"
#include "choc/WebView.h"
#include "plugin/JUCEMessageLoop.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_extra/juce_gui_extra.h>

#include <csignal>
#include <map>
#include <vector>

using choc::ui::WebView;
using namespace std::chrono_literals;

namespace
{
    // Up before JUCE opens its connection to the display.
    [[maybe_unused]] const bool displayStarted = murk::test::startVirtualDisplay();

    /// The program's own X error handler, as a host has one: it records what reaches it.
    std::vector<XErrorEvent> errorsReachingTheProgram;

    int recordError (::Display*, XErrorEvent* event)
    {
        errorsReachingTheProgram.push_back (*event);
        return 0;
    }

    const murk::test::PageFiles pageFiles
    {
        { "/", { "<!DOCTYPE html><html><body style=\"margin: 0; background: #00ff00\">"
                 "<script type=\"module\" src=\"/main.js\"></script></body></html>", "text/html" } },
        { "/main.js", { "requestAnimationFrame (() => requestAnimationFrame (() =>"
                        "    window.cmaj_sendMessageToServer (\"painted \" + innerWidth + \"x\" + innerHeight)));\n",
                        "text/javascript" } },
    };

    struct WebViewHolder : public ::testing::Test, private WebView::Listener
    {
        void SetUp() override
        {
            ASSERT_TRUE (displayStarted);
            cmaj::plugin::bindMessageLoopToJUCE();

            previousHandler = symbols().xSetErrorHandler (recordError);
            window.setOpaque (true);
            window.setBounds (0, 0, 400, 300);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        void TearDown() override
        {
            window.removeFromDesktop();
            sync();
            symbols().xSetErrorHandler (previousHandler);
            choc::messageloop::setFileDescriptorWatcher ({});
            choc::messageloop::setDispatcher ({});
        }

        std::unique_ptr<WebView> openPage (std::string helperPath = {})
        {
            auto view = murk::test::openTestPage (pageFiles, messages, std::move (helperPath));
            view->addListener (*this);
            return view;
        }

        void show (juce::Component& holder)
        {
            EXPECT_FALSE (holder.isVisible()); // created invisible
            holder.setBounds (0, 0, 400, 300);
            window.addAndMakeVisible (holder);
        }

        static juce::X11Symbols& symbols()
        {
            juce::XWindowSystem::getInstance(); // loads Xlib's functions and opens the display
            return *juce::X11Symbols::getInstance();
        }

        static ::Display* display()          { return juce::XWindowSystem::getInstance()->getDisplay(); }
        static void sync()                   { symbols().xSync (display(), False); }

        /// What the window shows, as the display has it.
        juce::Image screenshot()
        {
            auto nativeWindow = (::Window) window.getPeer()->getNativeHandle();
            auto* image = symbols().xGetImage (display(), nativeWindow, 0, 0, 400, 300, AllPlanes, ZPixmap);

            if (image == nullptr)
                return {};

            juce::Image shot (juce::Image::RGB, 400, 300, false);

            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                    shot.setPixelAt (x, y, juce::Colour ((juce::uint32) XGetPixel (image, x, y)).withAlpha (1.0f));

            XDestroyImage (image);
            return shot;
        }

        static bool isGreen (juce::Colour c)   { return c.getRed() < 30 && c.getGreen() > 225 && c.getBlue() < 30; }

        bool hasMessage (const std::string& text) const
        {
            return std::find (messages.begin(), messages.end(), text) != messages.end();
        }

        size_t errorsAbout (unsigned long window) const
        {
            return size_t (std::count_if (errorsReachingTheProgram.begin(), errorsReachingTheProgram.end(),
                                          [&] (const XErrorEvent& e) { return e.resourceid == window; }));
        }

        void browserDied (const std::string&) override   { ++deaths; }

        juce::Component window;
        XErrorHandler previousHandler = nullptr;
        std::vector<std::string> messages;
        int deaths = 0;
    };
}

TEST_F (WebViewHolder, ShowsThePageAndLetsGoOfItsWindowWhenTheBrowserDies)
{
    // The holder exists before the browser's window does, and embeds it when it arrives.
    auto view = openPage();
    auto holder = choc::ui::createJUCEWebViewHolder (*view);
    EXPECT_EQ (holder->getNumChildComponents(), 0);
    show (*holder);

    ASSERT_TRUE (murk::test::runMessageLoopUntil ([&] { return hasMessage ("painted 400x300"); }, 30s));
    auto browserWindow = view->getViewHandle();
    ASSERT_NE (browserWindow, 0u);
    EXPECT_EQ (holder->getNumChildComponents(), 1);
    murk::test::runMessageLoop (200ms);

    auto shot = screenshot();
    ASSERT_TRUE (shot.isValid());
    juce::PNGImageFormat png;
    juce::File (MURK_TEST_ARTIFACTS "/webview-holder.png").deleteFile();
    juce::FileOutputStream out (juce::File (MURK_TEST_ARTIFACTS "/webview-holder.png"));
    png.writeImageToStream (shot, out);

    EXPECT_TRUE (isGreen (shot.getPixelAt (200, 150))) << shot.getPixelAt (200, 150).toDisplayString (false);
    EXPECT_TRUE (isGreen (shot.getPixelAt (5, 5)));
    EXPECT_TRUE (isGreen (shot.getPixelAt (395, 295)));

    // The helper dies: the holder lets go of the window that vanished with it, and the errors
    // about that window stay with the holder.
    auto helpers = murk::test::webViewHelpers();
    ASSERT_EQ (helpers.size(), 1u);
    ::kill (*helpers.begin(), SIGKILL);

    ASSERT_TRUE (murk::test::runMessageLoopUntil ([&] { return deaths == 1; }));
    EXPECT_EQ (holder->getNumChildComponents(), 0);

    holder->setBounds (0, 0, 300, 200);
    murk::test::runMessageLoop (100ms);
    holder.reset();
    sync();
    EXPECT_EQ (errorsAbout (browserWindow), 0u);

    // The next web view works, and on a display scaled by 1.5 the page keeps its CSS size: the
    // window's 600 x 450 pixels show 400 x 300 CSS pixels. Until it is embedded the browser's
    // window stays off the screen.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    messages.clear();
    view = openPage();
    ASSERT_TRUE (murk::test::runMessageLoopUntil ([&] { return view->getViewHandle() != 0; }, 30s));
    murk::test::runMessageLoop (300ms);
    XWindowAttributes attributes {};
    ASSERT_TRUE (symbols().xGetWindowAttributes (display(), view->getViewHandle(), &attributes));
    EXPECT_EQ (attributes.map_state, IsUnmapped);

    holder = choc::ui::createJUCEWebViewHolder (*view);
    EXPECT_EQ (holder->getNumChildComponents(), 1);
    show (*holder);
    ASSERT_TRUE (murk::test::runMessageLoopUntil ([&] { return hasMessage ("painted 400x300"); }, 30s));

    holder.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    view.reset();
    EXPECT_TRUE (murk::test::runMessageLoopUntil ([] { return murk::test::webViewHelpers().empty(); }));
    sync();
    EXPECT_EQ (errorsAbout (browserWindow), 0u);
}

TEST_F (WebViewHolder, HoldsNoWindowWhenTheBrowserCannotStart)
{
    auto view = openPage ("/nonexistent/murk-webview-helper");
    auto holder = choc::ui::createJUCEWebViewHolder (*view);
    EXPECT_EQ (holder->getNumChildComponents(), 0);
    show (*holder);
    murk::test::runMessageLoop (100ms);
    EXPECT_EQ (holder->getNumChildComponents(), 0);
    EXPECT_TRUE (messages.empty());
}

// X errors in a host that installs its own X error handler after the plug-in has set up its
// display: no error of JUCE's display connection reaches the host's handler, while the errors of
// the host's own connection still do; and JUCE's trap for requests about windows that may vanish
// keeps exactly its own requests' errors.

#include <gtest/gtest.h> // before the X headers and their macros

#include "choc/JUCEXErrors.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xproto.h>

#include <memory>
#include <vector>

namespace
{
    struct SeenError
    {
        ::Display* display;
        int requestCode;

        bool operator== (const SeenError&) const = default;
    };

    std::vector<SeenError> errorsSeen;

    int recordError (::Display* display, XErrorEvent* event)
    {
        errorsSeen.push_back ({ display, event->request_code });
        return 0;
    }

    /// The host's handler, installed for the test's length.
    struct HostHandler
    {
        HostHandler()  { errorsSeen.clear(); previous = XSetErrorHandler (recordError); }
        ~HostHandler() { XSetErrorHandler (previous); }

        XErrorHandler previous;
    };

    using Connection = std::unique_ptr<::Display, decltype (&XCloseDisplay)>;

    Connection openConnection()
    {
        return { XOpenDisplay (nullptr), XCloseDisplay };
    }

    /// A window that this connection created and destroyed again.
    ::Window goneWindow (::Display* display)
    {
        auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (display, window);
        XSync (display, False);
        return window;
    }

    /// A request without a reply and a query, both about a window that has gone.
    void makeTwoFailingRequests (::Display* display)
    {
        auto window = goneWindow (display);
        XMapWindow (display, window);
        XSync (display, False);

        XWindowAttributes attributes;
        EXPECT_EQ (XGetWindowAttributes (display, window, &attributes), 0);
    }

    ::Display* getJUCEDisplay()
    {
        return juce::XWindowSystem::getInstance()->getDisplay();
    }
}

TEST (JUCEXErrors, NoneReachesAHandlerInstalledLaterWhileTheHostsOwnStillDo)
{
    choc::ui::keepJUCEXErrorsFromTheProgram();
    auto* juceDisplay = getJUCEDisplay();
    ASSERT_NE (juceDisplay, nullptr);
    auto hostDisplay = openConnection();
    HostHandler handler;
    auto droppedBefore = choc::ui::getNumDroppedJUCEXErrors();

    makeTwoFailingRequests (juceDisplay);
    makeTwoFailingRequests (hostDisplay.get());

    EXPECT_EQ (choc::ui::getNumDroppedJUCEXErrors() - droppedBefore, 2u);
    EXPECT_EQ (errorsSeen, (std::vector<SeenError> { { hostDisplay.get(), X_MapWindow }, { hostDisplay.get(), X_GetWindowAttributes } }));
}

TEST (JUCEXErrors, TheConnectionThatJUCEOpensNextIsCoveredToo)
{
    choc::ui::keepJUCEXErrorsFromTheProgram();
    juce::XWindowSystem::deleteInstance(); // JUCE closes its connection when it shuts down...
    choc::ui::keepJUCEXErrorsFromTheProgram(); // ... and opens a new one for the next editor
    HostHandler handler;

    makeTwoFailingRequests (getJUCEDisplay());
    EXPECT_TRUE (errorsSeen.empty());
}

TEST (XErrorTrap, DropsTheErrorsOfTheRequestsMadeWhileItExistsAndNoOthers)
{
    auto display = openConnection();
    HostHandler handler;
    auto window = goneWindow (display.get());
    XErrorHandler installedMeanwhile = nullptr;

    XMapWindow (display.get(), window); // its error arrives while the trap exists, and isn't its own

    {
        juce::XWindowSystemUtilities::ScopedXErrorTrap trap (display.get());

        XWindowAttributes attributes;
        EXPECT_EQ (XGetWindowAttributes (display.get(), window, &attributes), 0);
        XUnmapWindow (display.get(), window); // no reply: the trap waits for its error

        {
            juce::XWindowSystemUtilities::ScopedXErrorTrap nested (display.get());
            XMapWindow (display.get(), window);
        }

        // Another program's handler, installed now, stays after the trap; it hands errors that
        // aren't its own on to the one that it replaced, which was the trap's.
        static XErrorHandler replaced = nullptr;
        replaced = XSetErrorHandler ([] (::Display* d, XErrorEvent* e) { return replaced (d, e); });
        installedMeanwhile = XSetErrorHandler (nullptr);
        XSetErrorHandler (installedMeanwhile);
    }

    EXPECT_EQ (errorsSeen, (std::vector<SeenError> { { display.get(), X_MapWindow } }));

    EXPECT_EQ (XSetErrorHandler (installedMeanwhile), installedMeanwhile) << "the handler installed meanwhile went";

    // After the trap the errors go through the handler installed meanwhile to the host's, and a
    // second trap that replaces that handler again doesn't make them go round in a loop.
    errorsSeen.clear();
    XMapWindow (display.get(), window);
    XSync (display.get(), False);

    auto other = openConnection();
    {
        juce::XWindowSystemUtilities::ScopedXErrorTrap trap (display.get());
        XMapWindow (other.get(), goneWindow (other.get()));
        XSync (other.get(), False);
    }

    EXPECT_EQ (errorsSeen, (std::vector<SeenError> { { display.get(), X_MapWindow }, { other.get(), X_MapWindow } }));
}

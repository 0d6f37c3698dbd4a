// The test host's entry point. Like a desktop host it handles X errors itself instead of leaving
// them to Xlib's default handler, which would end the process. With --gtk2 it is a GTK 2 host
// instead: GTK 2 is initialised first, and GTK's own X error handling stays in place.

#include "HostMain.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <cstring>
#include <iostream>

bool murk::test::isGtk2Host = false;

namespace
{
    int reportXError (Display* display, XErrorEvent* event)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, sizeof (text));
        std::cerr << "X error: " << text << " (request " << int (event->request_code) << ")\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    murk::test::isGtk2Host = argc > 1 && std::strcmp (argv[1], "--gtk2") == 0;

    if (murk::test::isGtk2Host)
        gtk_init (&argc, &argv);
    else
        XSetErrorHandler (reportXError);

    return RUN_ALL_TESTS();
}

// The built Murk.vst3 in a host that uses GTK 2 (as Ardour does): opening the editor must not
// bring GTK 3 or WebKit into the host's process, where they would abort it.

#include "EditorWindow.h"
#include "HostMain.h"
#include "Panel.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

using namespace murk::test;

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

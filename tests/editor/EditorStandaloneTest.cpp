// The standalone program on the same display: its window shows the editor page.

#include "EditorWindow.h"
#include "JuceTestEnvironment.h"
#include "Panel.h"
#include "Processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

using namespace murk::test;

TEST (EditorInStandalone, ShowsThePage)
{
    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());

    // With a home of its own, the program starts from no saved settings and opens no audio device it knows.
    ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getFile().getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess standalone;
    ASSERT_TRUE (standalone.start (juce::StringArray { MURK_STANDALONE }, 0));

    auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    juce::Image image;
    auto shown = runMessageLoopUntil ([&]
    {
        runMessageLoop (std::chrono::milliseconds (100));
        image = captureScreen (screen);
        return countPixels (image, image.getBounds(), panel::groupColour, 2) > 715 * 400 / 4;
    }, std::chrono::seconds (60));

    saveArtifact (image, "standalone.png");
    EXPECT_TRUE (shown) << "no panel on the screen";
    EXPECT_TRUE (standalone.isRunning());

    for (auto child : childrenOf (getpid()))
        if (commandOf (child) == "Murk")
            ::kill (child, SIGINT);

    EXPECT_TRUE (standalone.waitForProcessToFinish (10'000));
    EXPECT_EQ (standalone.getExitCode(), 0u);
}

#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace murk::test
{

namespace
{
    /// Starts Xvfb on display N and waits until it is ready (it writes N to the pipe); false when
    /// it ends first (the display is taken).
    bool startXvfb (int number, pid_t& process)
    {
        int readyPipe[2];

        if (::pipe (readyPipe) != 0)
            return false;

        auto displayName = std::to_string (number);
        auto display = displayName;
        display.insert (0, 1, ':');
        auto fdArgument = std::to_string (3);
        // setpriv ends the display with this program, even when the program is killed.
        const char* arguments[] = { "setpriv", "--pdeathsig", "KILL", "--", "Xvfb", display.c_str(), "-displayfd", fdArgument.c_str(),
                                    "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, readyPipe[1], 3);

        if (readyPipe[0] != 3)
            posix_spawn_file_actions_addclose (&actions, readyPipe[0]);

        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        if (::posix_spawnp (&process, "setpriv", &actions, nullptr, const_cast<char**> (arguments), environ) != 0)
            process = 0;

        posix_spawn_file_actions_destroy (&actions);
        ::close (readyPipe[1]);

        std::string written;
        pollfd descriptor { readyPipe[0], POLLIN, 0 };

        while (process != 0 && ::poll (&descriptor, 1, 10000) > 0)
        {
            char c;

            if (::read (readyPipe[0], &c, 1) != 1 || c == '\n')
                break;

            written += c;
        }

        ::close (readyPipe[0]);

        if (written == displayName)
            return true;

        if (process != 0)
        {
            ::kill (process, SIGTERM);
            ::waitpid (process, nullptr, 0);
            process = 0;
        }

        return false;
    }

    struct VirtualDisplay
    {
        // Far from the low numbers: a program without DISPLAY (JUCE's default is :0) must never
        // find this display and lose it when this program ends.
        VirtualDisplay()
        {
            auto first = 200 + int (::getpid() % 5000);

            for (int number = first; number < first + 100; ++number)
            {
                if (startXvfb (number, process))
                {
                    auto display = std::to_string (number);
                    display.insert (0, 1, ':');
                    ::setenv ("DISPLAY", display.c_str(), 1);
                    return;
                }
            }
        }

        ~VirtualDisplay()
        {
            if (process != 0)
            {
                ::kill (process, SIGTERM);
                ::waitpid (process, nullptr, 0);
            }
        }

        pid_t process = 0;
    };
}

bool startVirtualDisplay()
{
    static VirtualDisplay display;
    return display.process != 0 && std::getenv ("DISPLAY") != nullptr;
}

} // namespace murk::test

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
    struct VirtualDisplay
    {
        VirtualDisplay()
        {
            int displayNumberPipe[2];

            if (::pipe (displayNumberPipe) != 0)
                return;

            auto fdArgument = std::to_string (displayNumberPipe[1]);
            const char* arguments[] = { "Xvfb", "-displayfd", fdArgument.c_str(), "-screen", "0", "1280x800x24",
                                        "-nolisten", "tcp", "-noreset", nullptr };

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addclose (&actions, displayNumberPipe[0]);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

            if (::posix_spawnp (&process, "Xvfb", &actions, nullptr, const_cast<char**> (arguments), environ) != 0)
                process = 0;

            posix_spawn_file_actions_destroy (&actions);
            ::close (displayNumberPipe[1]);

            std::string number;
            pollfd descriptor { displayNumberPipe[0], POLLIN, 0 };

            while (process != 0 && ::poll (&descriptor, 1, 10000) > 0)
            {
                char c;

                if (::read (displayNumberPipe[0], &c, 1) != 1 || c == '\n')
                    break;

                number += c;
            }

            ::close (displayNumberPipe[0]);

            if (! number.empty())
                ::setenv ("DISPLAY", (":" + number).c_str(), 1);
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

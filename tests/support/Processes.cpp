/*
 * Reads Linux's /proc to find and inspect processes. Each call opens its /proc file anew, so a
 * result describes the moment of the call. A process that ends in between reads as empty or zero
 * instead of failing. statFields cuts a stat line after the command name, and childrenOf scans
 * every numeric /proc entry for those whose parent matches. The remaining functions build on these
 * two.
 */
#include "Processes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace murk::test
{

namespace
{
    /// The fields of /proc/<pid>/stat that follow the command name, or nothing.
    std::string statFields (const std::string& process)
    {
        std::ifstream stat ("/proc/" + process + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), {});
        // The name sits in parentheses and may itself contain spaces or ')', so the last ')' ends
        // it: for "42 (a) b) S 1" the fields are " S 1".
        auto afterName = text.rfind (')');
        return afterName == std::string::npos ? std::string() : text.substr (afterName + 1);
    }
}

std::set<pid_t> childrenOf (pid_t parent)
{
    std::set<pid_t> children;

    for (auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        auto name = entry.path().filename().string();

        // Only the all-digit entries are processes; entries such as "self" are skipped.
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::istringstream fields (statFields (name));
        std::string state;
        pid_t ppid = 0;

        // The state comes first, then the parent's pid. Zombies ("Z") are left out, and an entry
        // that vanished gives no fields, so the read fails.
        if (fields >> state >> ppid && ppid == parent && state != "Z")
            children.insert (pid_t (std::stoi (name)));
    }

    return children;
}

std::string commandOf (pid_t process)
{
    std::ifstream comm ("/proc/" + std::to_string (process) + "/comm");
    std::string name;

    try
    {
        std::getline (comm, name);
    }
    catch (const std::ios_base::failure&) // it ended while being read
    {
        return {};
    }

    return name;
}

bool isRunning (pid_t process)
{
    std::istringstream fields (statFields (std::to_string (process)));
    std::string state;
    return fields >> state && state != "Z";
}

std::set<pid_t> childrenNamed (const std::string& command)
{
    std::set<pid_t> children;

    for (auto child : childrenOf (::getpid()))
        if (commandOf (child) == command)
            children.insert (child);

    return children;
}

std::set<pid_t> webViewHelpers()
{
    // The kernel keeps only the first 15 characters of a command name, so the helper is matched by
    // its shortened name.
    return childrenNamed ("murk-webview-he");
}

std::set<pid_t> withDescendants (pid_t process)
{
    std::set<pid_t> all { process };

    // merge moves each subtree's pids into this set, gathering all descendants through the
    // recursion.
    for (auto child : childrenOf (process))
        all.merge (withDescendants (child));

    return all;
}

long long cpuTicksOf (pid_t process)
{
    // After the state come fields 4 to 13, then utime and stime (fields 14 and 15).
    std::istringstream fields (statFields (std::to_string (process)));
    std::string skipped;

    for (int field = 3; field <= 13; ++field)
        fields >> skipped;

    long long utime = 0, stime = 0;
    // For a process that has gone, the stat text is empty, so the reads fail and 0 is returned.
    return fields >> utime >> stime ? utime + stime : 0;
}

} // namespace murk::test

#pragma once

// What a test sees of the processes that a program starts: its children, their names, whether
// they are still running, and the CPU time they use.

#include <set>
#include <string>

#include <sys/types.h>

namespace murk::test
{

/// The processes whose parent is the given one and that have not ended.
std::set<pid_t> childrenOf (pid_t parent);

/// The process's command name, as the kernel keeps it (at most 15 characters).
std::string commandOf (pid_t);

/// True while the process runs (an ended one that is not reaped yet counts as ended).
bool isRunning (pid_t);

/// This program's children with this command name (as commandOf gives it) that still run.
std::set<pid_t> childrenNamed (const std::string& command);

/// The browser helpers (murk-webview-helper) that this program has started and that still run.
std::set<pid_t> webViewHelpers();

/// The process and, recursively, the processes under it that have not ended.
std::set<pid_t> withDescendants (pid_t);

/// The CPU time that the process has used so far (user and system), in clock ticks; 0 once it
/// has gone.
long long cpuTicksOf (pid_t);

} // namespace murk::test

#pragma once

// What a test sees of the processes that a program starts: its children, their names, and
// whether they are still running.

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

} // namespace murk::test

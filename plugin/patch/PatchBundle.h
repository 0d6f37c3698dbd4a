#pragma once

#include "patch/MurkPatch.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

// The patch's files, as the runtime's manifest reaches them: the program never reads a patch file
// from disk. All four functions keep no state and may be called from any thread.
namespace cmaj::plugin
{
    /// A new stream over a copy of the named file, positioned at its first byte; null when the
    /// bundle has no such file.
    std::shared_ptr<std::istream> bundleFileReader (const std::string& name);

    /// Bundle names are already full paths: the name, unchanged.
    std::string bundleFullPath (const std::string& name);

    /// Bundle files never change: the clock's epoch for every name.
    std::filesystem::file_time_type bundleFileTime (const std::string& name);

    bool bundleFileExists (const std::string& name);
}

#pragma once

#include <string_view>

/// One file of a patch bundle compiled into the program. Both texts are followed in memory by a
/// zero byte, but every use goes by their length.
struct EmbeddedPatchFile
{
    /// The file's path within the bundle: "/" between folders, no leading separator.
    std::string_view name;

    /// The file's bytes, exactly as the file holds them.
    std::string_view content;
};

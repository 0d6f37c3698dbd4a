#pragma once

#include <span>
#include <string_view>

/// One file compiled into the program: a file of a patch bundle, or one of the runtime's web files
/// that patch pages import. Both texts are followed in memory by a zero byte, but every use goes by
/// their length.
struct EmbeddedPatchFile
{
    /// The file's path within the bundle: "/" between folders, no leading separator.
    std::string_view name;

    /// The file's bytes, exactly as the file holds them.
    std::string_view content;
};

/// The row whose name equals this one byte for byte (no case folding, trimming or separator
/// conversion), or null.
const EmbeddedPatchFile* findEmbeddedPatchFile (std::span<const EmbeddedPatchFile> files, std::string_view name);

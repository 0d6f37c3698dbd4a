/*
 * A linear search for an exact name, where the first matching row wins and null means no match.
 */
#include "web/EmbeddedPatchFile.h"

#include <algorithm>
#include <memory>

const EmbeddedPatchFile* findEmbeddedPatchFile (std::span<const EmbeddedPatchFile> files, std::string_view name)
{
    auto file = std::ranges::find (files, name, &EmbeddedPatchFile::name);
    return file != files.end() ? std::to_address (file) : nullptr;
}

#pragma once

#include "web/EmbeddedPatchFile.h"

#include <span>
#include <string_view>

/// The patch that the program is built around: its manifest's name and the bundle of files that
/// the runtime loads the patch from and the editor's page is served from.
struct Murk
{
    static constexpr std::string_view manifestFileName = "Murk.cmajorpatch";

    /// The manifest, the editor page "view.js" and the runtime's web files under "cmaj_api/",
    /// written into the program by the build from the files themselves.
    static const std::span<const EmbeddedPatchFile> embeddedPatchFiles;
};

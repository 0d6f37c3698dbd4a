#pragma once

#include "web/EmbeddedPatchFile.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cmaj::web
{
    /// The runtime's own copy of the files that patch pages import from "cmaj_api/", named by their
    /// path below the page root ("cmaj_api/..."). A web view answers a "cmaj_api/" request from
    /// here when the patch's own files don't hold it.
    extern const std::span<const EmbeddedPatchFile> runtimeWebFiles;

    /// The file with exactly this path (byte for byte), if there is one.
    std::optional<std::string_view> findRuntimeWebFile (std::string_view path);

    /// The bootstrap page's text, with its one placeholder for the default view still in it.
    extern const std::string_view bootstrapPageTemplate;

    /// The page that a patch web view shows at its root. defaultViewJSON is the JSON text of the
    /// manifest's default view object; empty (or "null") when the manifest has none, which makes
    /// the page show the generic view. The page imports everything else from the same origin.
    std::string createBootstrapPage (std::string_view defaultViewJSON);
}

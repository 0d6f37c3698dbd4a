#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cmaj::web
{
    /// One of the runtime's web files: its path below the page root ("cmaj_api/...") and its bytes.
    struct WebFile
    {
        std::string_view path;
        std::string_view content;
    };

    /// The runtime's own copy of the files that patch pages import from "cmaj_api/". A web view
    /// answers a "cmaj_api/" request from here when the patch's own files don't hold it.
    extern const std::span<const WebFile> runtimeWebFiles;

    /// The file with exactly this path (byte for byte), if there is one.
    std::optional<std::string_view> findRuntimeWebFile (std::string_view path);

    /// The bootstrap page's text, with its one placeholder for the default view still in it.
    extern const std::string_view bootstrapPageTemplate;

    /// The page that a patch web view shows at its root. defaultViewJSON is the JSON text of the
    /// manifest's default view object; empty (or "null") when the manifest has none, which makes
    /// the page show the generic view. The page imports everything else from the same origin.
    std::string createBootstrapPage (std::string_view defaultViewJSON);
}

#include "web/WebFiles.h"
#include "web/BootstrapPageTemplate.h"
#include "web/RuntimeWebFileTable.h"

namespace cmaj::web
{

const std::span<const EmbeddedPatchFile> runtimeWebFiles { embedded::runtimeWebFileTable };
const std::string_view bootstrapPageTemplate { embedded::bootstrapPageTemplate };

std::optional<std::string_view> findRuntimeWebFile (std::string_view path)
{
    if (auto file = findEmbeddedPatchFile (runtimeWebFiles, path))
        return file->content;

    return std::nullopt;
}

std::string createBootstrapPage (std::string_view defaultViewJSON)
{
    static constexpr std::string_view placeholder = "{{DEFAULT_VIEW_JSON}}";

    // Inside a script element, "</script>" or "<!--" in the JSON would end or change the script,
    // so every "<" is written as a JSON escape, which reads back as the same text.
    std::string view;

    for (auto c : defaultViewJSON.empty() ? std::string_view ("null") : defaultViewJSON)
    {
        if (c == '<')
            view += "\\u003c";
        else
            view += c;
    }

    std::string page (bootstrapPageTemplate);
    auto position = page.find (placeholder);

    if (position != std::string::npos)
        page.replace (position, placeholder.size(), view);

    return page;
}

} // namespace cmaj::web

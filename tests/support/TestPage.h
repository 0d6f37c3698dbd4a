#pragma once

// A web view for tests: its page is served from a table of files in memory, and every text that
// the page passes to window.cmaj_sendMessageToServer is collected.

#include "choc/WebView.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace murk::test
{

using PageFiles = std::map<std::string, choc::ui::WebView::Resource>;

/// The files and messages must outlive the view; `requested`, when given, collects every path
/// that the page asks for.
inline std::unique_ptr<choc::ui::WebView> openTestPage (const PageFiles& files, std::vector<std::string>& messages,
                                                        std::string helperPath = {}, std::vector<std::string>* requested = nullptr)
{
    choc::ui::WebView::Options options;
    options.helperPath = std::move (helperPath);
    options.fetchResource = [&files, requested] (const std::string& path) -> std::optional<choc::ui::WebView::Resource>
    {
        if (requested != nullptr)
            requested->push_back (path);

        auto file = files.find (path);
        return file != files.end() ? std::optional (file->second) : std::nullopt;
    };

    auto view = std::make_unique<choc::ui::WebView> (std::move (options));
    view->bind ("cmaj_sendMessageToServer", [&messages] (const std::string& text) { messages.push_back (text); });
    return view;
}

} // namespace murk::test

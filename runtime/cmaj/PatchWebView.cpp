/*
 * Shows a patch's page in a web view, with every page request and message passing through the page
 * connection. The constructor reads the size options, serves files from the connection, then
 * creates the web view and binds the page's message function.
 */
#include "cmaj/PatchWebView.h"

#include <algorithm>

namespace cmaj
{

namespace
{
    uint32_t readSize (const choc::value::ValueView& v, uint32_t replacement)
    {
        // Examples: -5 becomes 0 and gets the replacement, 20000 gets the replacement, 800 stays
        // 800, and a non-number gets the replacement.
        auto size = v->isNumber() ? std::max<int64_t> (0, v->get<int64_t>()) : 0;
        return size >= 50 && size <= 10000 ? static_cast<uint32_t> (size) : replacement;
    }
}

PatchWebView::PatchWebView (Patch& p, const choc::value::ValueView& viewOptions, std::string helperPath)
    : PatchView (p),
      connection (p, [this] (const std::string& script) { webView->evaluateJavascript (script); })
{
    update (viewOptions);

    choc::ui::WebView::Options options;
    options.helperPath = std::move (helperPath);
    options.backgroundColour = "#000"; // the bootstrap page's
    // Each page request is served from the connection's files, and nullopt tells the web view the
    // path was not found.
    options.fetchResource = [this] (const std::string& path) -> std::optional<choc::ui::WebView::Resource>
    {
        if (auto file = connection.fetchFile (path))
            return choc::ui::WebView::Resource { std::move (file->content), std::move (file->mimeType) };

        return std::nullopt;
    };

    webView = std::make_unique<choc::ui::WebView> (std::move (options));
    // Text the page passes to its binding arrives here as one JSON message.
    webView->bind (bindingName, [this] (const std::string& text) { handleMessageFromPage (text); });
}

PatchWebView::~PatchWebView()
{
    // The web view is closed before the connection is destroyed and before the base destructor
    // takes this view off the patch's list.
    webView.reset();
}

void PatchWebView::update (const choc::value::ValueView& viewOptions)
{
    width = readSize (viewOptions["width"], 600);
    height = readSize (viewOptions["height"], 400);
    resizable = viewOptions["resizable"]->getWithDefault<bool> (true);
}

void PatchWebView::pushStatusText (std::string_view text)
{
    connection.pushStatusText (text);
}

void PatchWebView::sendMessage (const choc::value::ValueView& message)
{
    connection.sendMessageToPage (message);
}

void PatchWebView::sendMessages (std::span<const choc::value::Value> messages)
{
    connection.sendMessagesToPage (messages);
}

void PatchWebView::handleMessageFromPage (std::string_view jsonText)
{
    connection.handleMessageFromPage (jsonText);
}

} // namespace cmaj

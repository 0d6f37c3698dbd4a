#pragma once

// A patch's page shown in a web view: the bootstrap page and the patch's view, talking to the
// patch through the page connection (PatchPageConnection.h). While it lives it is on the patch's
// list of views, so the patch's page messages (every parameter change) reach its page.
//
// Message thread only, like the web view.

#include "cmaj/PatchPageConnection.h"
#include "choc/WebView.h"

#include <memory>
#include <string>
#include <string_view>

namespace cmaj
{

class PatchWebView : public PatchView
{
public:
    /// Takes its size and resizable flag from the view options (see update), puts itself on the
    /// patch's list of views and starts a web view that loads the patch's page. `helperPath` is
    /// the browser helper to run; empty for the one beside this module.
    PatchWebView (Patch&, const choc::value::ValueView& viewOptions, std::string helperPath = {});
    ~PatchWebView() override;

    /// Reads new view options: "width" and "height" as integers (missing, non-numeric or negative
    /// values count as 0), a width outside 50 to 10000 becoming 600 and a height outside it 400;
    /// "resizable" as a flag that is true when missing.
    void update (const choc::value::ValueView& viewOptions);

    uint32_t width = 0, height = 0;
    bool resizable = true;

    choc::ui::WebView& getWebView() noexcept   { return *webView; }

    /// The status push: the page shows the text in place of its view until its next status
    /// without an error. Dropped while the page has not started.
    void pushStatusText (std::string_view);

    /// Delivers a page message to the page.
    void sendMessage (const choc::value::ValueView&) override;
    /// Delivers them with one script.
    void sendMessages (std::span<const choc::value::Value>) override;

    /// The native side of the page's binding, window.cmaj_sendMessageToServer: one message text.
    void handleMessageFromPage (std::string_view jsonText);

    /// The name of the page's binding.
    static constexpr const char* bindingName = "cmaj_sendMessageToServer";

private:
    PatchPageConnection connection;
    std::unique_ptr<choc::ui::WebView> webView;
};

} // namespace cmaj

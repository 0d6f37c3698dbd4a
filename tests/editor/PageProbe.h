#pragma once

// Reads what a web view's page holds now, through a function of our own that the test binds in
// the page: the page runs an expression and hands its text back.

#include "choc/WebView.h"

#include <optional>
#include <string>

namespace murk::test
{

class PageProbe
{
public:
    explicit PageProbe (choc::ui::WebView&);

    /// The text of the expression as the page evaluates it now, or nothing when no page answered
    /// within the time-out (none loaded yet, or no browser). Runs the message loop meanwhile.
    std::optional<std::string> ask (const std::string& expression);

    /// Asks until the page's answer is the expected one; returns the last answer.
    std::optional<std::string> waitFor (const std::string& expression, const std::string& expected);

    /// The knobs' values as the panel holds them, "drive=6,outGain=0,...", or "none" without a panel.
    static constexpr const char* knobValues =
        "(() => {"
        "  const find = (root) => { for (const e of root.querySelectorAll ('*')) {"
        "    if (e.tagName === 'MURK-VIEW') return e;"
        "    if (e.shadowRoot) { const f = find (e.shadowRoot); if (f) return f; } } return null; };"
        "  const view = find (document);"
        "  return view ? [...view.shadowRoot.querySelectorAll ('rotary-knob')].map (k => k.id + '=' + k.value).join (',') : 'none';"
        "}) ()";

    /// The text that the page shows in place of the panel, or "" when it shows none.
    static constexpr const char* statusText = "document.getElementById ('cmaj-status')?.textContent ?? ''";

private:
    choc::ui::WebView& webView;
    int nextQuestion = 0;
    std::optional<std::pair<int, std::string>> lastAnswer;
};

} // namespace murk::test

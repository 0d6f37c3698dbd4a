/*
 * Asks a web view's page for the text of a JavaScript expression: the bound callback stores each
 * answer with its question number, and ask keeps sending the question and running the message loop
 * until the answer with that number arrives.
 */
#include "PageProbe.h"
#include "JuceTestEnvironment.h"
#include "choc/JSON.h"

namespace murk::test
{

PageProbe::PageProbe (choc::ui::WebView& view) : webView (view)
{
    webView.bind ("murkTestProbeAnswer", [this] (const std::string& argument)
    {
        auto answer = choc::json::parse (argument);
        lastAnswer = std::pair (answer[0]->get<int> (), std::string (answer[1]->getString()));
    });
}

std::optional<std::string> PageProbe::ask (const std::string& expression)
{
    // Numbered, so that a late answer to an earlier question is never taken for this one.
    auto question = ++nextQuestion;
    auto script = "window.murkTestProbeAnswer ([" + std::to_string (question) + ", String (" + expression + ")])";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // A script sent before the page has started is dropped, so ask again until one comes back.
    while (std::chrono::steady_clock::now() < deadline)
    {
        webView.evaluateJavascript (script);

        // Each try waits 200 ms, up to a 10 s deadline.
        if (runMessageLoopUntil ([&] { return lastAnswer && lastAnswer->first == question; }, std::chrono::milliseconds (200)))
            return lastAnswer->second;
    }

    return {};
}

std::optional<std::string> PageProbe::waitFor (const std::string& expression, const std::string& expected)
{
    std::optional<std::string> answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (std::chrono::steady_clock::now() < deadline)
    {
        answer = ask (expression);

        // An unanswered question yields no value, which never equals the expected text, so asking
        // goes on.
        if (answer == expected)
            break;

        runMessageLoop (std::chrono::milliseconds (50));
    }

    return answer;
}

} // namespace murk::test

// The web view with the real browser helper on a fresh virtual display: a page served from memory,
// page messages, scripts, reloads, and what happens when the browser is missing or dies.

#include "choc/MessageLoop.h"
#include "choc/WebView.h"
#include "Processes.h"
#include "TestPage.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>

#include <unistd.h>

namespace messageloop = choc::messageloop;
using choc::ui::WebView;
using namespace std::chrono_literals;
using namespace murk::test;

namespace
{
    /// Runs the message loop until the condition holds; false when it does not within the time.
    bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            if (messageloop::runPending() == 0)
                std::this_thread::sleep_for (2ms);
        }

        return true;
    }

    pid_t onlyHelper()
    {
        auto found = webViewHelpers();
        return found.size() == 1 ? *found.begin() : 0;
    }

    /// A page from memory: an ES module that imports another, and tells the program when it has run.
    const PageFiles pageFiles
    {
        { "/", { "<!DOCTYPE html><html><body><script type=\"module\" src=\"/main.js\"></script></body></html>", "text/html" } },
        { "/main.js", { "import { answer } from \"./lib/answer.js\";\n"
                        "window.cmaj_sendMessageToServer (\"ready \" + answer);\n", "text/javascript" } },
        { "/lib/answer.js", { "export const answer = 6 * 7;\n", "text/javascript" } },
    };

    struct PageFixture : public ::testing::Test, private WebView::Listener
    {
        void SetUp() override
        {
            ASSERT_TRUE (murk::test::startVirtualDisplay());
            messageloop::initialise();
        }

        std::unique_ptr<WebView> openPage (std::string helperPath = {})
        {
            auto view = openTestPage (pageFiles, messages, std::move (helperPath), &requested);
            view->addListener (*this);
            return view;
        }

        bool waitForMessage (const std::string& text)
        {
            return runUntil ([&] { return std::find (messages.begin(), messages.end(), text) != messages.end(); });
        }

        void browserDied (const std::string& reason) override   { deaths.push_back (reason); }

        std::vector<std::string> requested, messages, deaths;
    };
}

TEST_F (PageFixture, ServesThePageRunsScriptsAndTakesMessages)
{
    auto view = openPage();
    ASSERT_TRUE (view->loadedOK());
    EXPECT_NE (view->getViewHandle(), 0u);

    // The page starts on a later turn of the loop: a script sent before that reaches nothing.
    EXPECT_FALSE (view->evaluateJavascript ("window.cmaj_sendMessageToServer ('too early')"));

    ASSERT_TRUE (waitForMessage ("ready 42"));
    EXPECT_EQ (requested, (std::vector<std::string> { "/", "/main.js", "/lib/answer.js" }));

    // Scripts reach the page; any value comes back as its JSON, a string as it is.
    EXPECT_TRUE (view->evaluateJavascript ("window.cmaj_sendMessageToServer ({ type: 'req_status', n: [1, 2] })"));
    EXPECT_TRUE (view->evaluateJavascript ("window.cmaj_sendMessageToServer ('caf\\u00e9')"));
    ASSERT_TRUE (waitForMessage ("café"));
    EXPECT_NE (std::find (messages.begin(), messages.end(), R"({"type":"req_status","n":[1,2]})"), messages.end());

    // A file that the fetch callback refuses is "not found" to the page, and the page goes on.
    view->evaluateJavascript ("fetch ('/missing.json').then (r => window.cmaj_sendMessageToServer ('fetched ' + r.ok),"
                              "                          () => window.cmaj_sendMessageToServer ('refused'))");
    ASSERT_TRUE (waitForMessage ("refused"));
    EXPECT_EQ (requested.back(), "/missing.json");

    // The page cannot navigate away from its origin.
    view->evaluateJavascript ("location.href = 'http://127.0.0.1:9/'; setTimeout (() => window.cmaj_sendMessageToServer ('still on ' + location.href), 300)");
    ASSERT_TRUE (waitForMessage ("still on cmaj://patch/"));

    // Reloading runs the page again, with the bound function defined before its scripts.
    messages.clear();
    EXPECT_TRUE (view->reload());
    ASSERT_TRUE (waitForMessage ("ready 42"));

    EXPECT_TRUE (view->evaluateJavascript ("document.location.reload()"));
    messages.clear();
    ASSERT_TRUE (waitForMessage ("ready 42"));
    EXPECT_TRUE (deaths.empty());
}

TEST_F (PageFixture, WithoutItsHelperThereIsNoWindowAndNothingRuns)
{
    for (auto helperPath : { "/nonexistent/murk-webview-helper", "/bin/true", "/dev/null" })
    {
        auto view = openPage (helperPath);
        EXPECT_FALSE (view->loadedOK()) << helperPath;
        EXPECT_EQ (view->getViewHandle(), 0u);
        EXPECT_FALSE (view->navigate ("/"));
        EXPECT_FALSE (view->reload());
        runUntil ([] { return false; }, 100ms);
        EXPECT_FALSE (view->evaluateJavascript ("1"));
        EXPECT_TRUE (requested.empty());
        EXPECT_TRUE (deaths.empty()); // it never started, so it did not die
    }

    EXPECT_TRUE (runUntil ([] { return webViewHelpers().empty(); }));
}

TEST_F (PageFixture, AHelperThatDiesIsReportedAndLeavesNoProcess)
{
    auto view = openPage();
    ASSERT_TRUE (waitForMessage ("ready 42"));

    auto helper = onlyHelper();
    ASSERT_NE (helper, 0);
    ::kill (helper, SIGKILL);

    ASSERT_TRUE (runUntil ([&] { return ! deaths.empty(); }));
    EXPECT_EQ (deaths.size(), 1u);
    EXPECT_FALSE (view->loadedOK());
    EXPECT_EQ (view->getViewHandle(), 0u);
    EXPECT_FALSE (view->evaluateJavascript ("1"));

    view.reset();
    EXPECT_TRUE (runUntil ([] { return webViewHelpers().empty(); }));
}

TEST_F (PageFixture, ACrashOfWebKitsWebProcessIsReported)
{
    auto view = openPage();
    ASSERT_TRUE (waitForMessage ("ready 42"));

    auto helper = onlyHelper();
    pid_t webProcess = 0;

    for (auto child : childrenOf (helper))
        if (commandOf (child) == "WebKitWebProces")
            webProcess = child;

    ASSERT_NE (webProcess, 0);
    ::kill (webProcess, SIGKILL);

    ASSERT_TRUE (runUntil ([&] { return ! deaths.empty(); }));
    EXPECT_EQ (deaths.front(), "The browser's web process crashed");
    EXPECT_FALSE (view->loadedOK());

    // Closed with it: the helper and WebKit's other processes end too.
    auto webKitProcesses = childrenOf (helper);
    EXPECT_TRUE (runUntil ([&] { return ! isRunning (helper); }));
    EXPECT_TRUE (runUntil ([&] { return std::none_of (webKitProcesses.begin(), webKitProcesses.end(), isRunning); }));
}

TEST_F (PageFixture, TwoViewsAtOnceEachWithItsOwnPage)
{
    auto first = openPage(), second = openPage();
    std::vector<std::string> secondMessages;
    second->bind ("cmaj_sendMessageToServer", [&] (const std::string& text) { secondMessages.push_back (text); });

    ASSERT_TRUE (runUntil ([&] { return messages.size() == 1 && secondMessages.size() == 1; }));
    EXPECT_NE (first->getViewHandle(), second->getViewHandle());
    EXPECT_EQ (webViewHelpers().size(), 2u);

    second->evaluateJavascript ("window.cmaj_sendMessageToServer ('second')");
    first->evaluateJavascript ("window.cmaj_sendMessageToServer ('first')");
    ASSERT_TRUE (runUntil ([&] { return messages.size() == 2 && secondMessages.size() == 2; }));
    EXPECT_EQ (messages.back(), "first");
    EXPECT_EQ (secondMessages.back(), "second");
}

TEST_F (PageFixture, ClosedViewsLeaveNoProcess)
{
    // Also in a host that ignores SIGCHLD, where ended children are never there to be reaped.
    for (auto childSignal : { SIG_DFL, SIG_IGN })
    {
        auto previous = std::signal (SIGCHLD, childSignal);
        std::set<pid_t> started;

        for (int i = 0; i < 3; ++i)
        {
            auto view = openPage();
            ASSERT_TRUE (view->loadedOK());

            if (i == 2)
            {
                ASSERT_TRUE (waitForMessage ("ready 42"));
            }

            // The helpers (an earlier one may still be ending) and WebKit's processes.
            for (auto helper : webViewHelpers())
            {
                started.insert (helper);

                for (auto child : childrenOf (helper))
                    started.insert (child);
            }

            // Closed while the page may still be loading.
        }

        EXPECT_TRUE (runUntil ([&] { return std::none_of (started.begin(), started.end(), isRunning); }));
        EXPECT_TRUE (webViewHelpers().empty());
        std::signal (SIGCHLD, previous);
    }
}

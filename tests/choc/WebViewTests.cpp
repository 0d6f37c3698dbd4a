// The web view with the real browser helper on a fresh virtual display: a page served from memory,
// page messages, scripts, reloads, the page's confinement to its own files, and what happens when
// the browser is missing, slow, stuck or dies.

#include "choc/MessageLoop.h"
#include "choc/WebView.h"
#include "Processes.h"
#include "TestPage.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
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
            listenTo (*view);
            return view;
        }

        void listenTo (WebView& view)   { view.addListener (*this); }

        bool waitForMessage (const std::string& text)
        {
            return runUntil ([&] { return std::find (messages.begin(), messages.end(), text) != messages.end(); });
        }

        void browserWindowCreated() override                     { ++windowsCreated; }
        void browserDied (const std::string& reason) override   { deaths.push_back (reason); }

        std::vector<std::string> requested, messages, deaths;
        int windowsCreated = 0;
    };

    /// A stand-in for the helper: a shell script that does what it is told, then sleeps.
    std::string fakeHelper (const std::string& name, const std::string& script)
    {
        auto path = std::filesystem::temp_directory_path() / ("murk-fake-helper-" + std::to_string (::getpid()) + "-" + name);
        std::ofstream (path) << "#!/bin/sh\n" << script << "\nexec sleep 600\n";
        std::filesystem::permissions (path, std::filesystem::perms::owner_all);
        return path.string();
    }

    /// A TCP socket listening on 127.0.0.1 that never accepts by itself; its port.
    struct LocalListener
    {
        LocalListener()
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t size = sizeof (address);
            ::bind (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address));
            ::listen (socket, 16);
            ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &size);
            port = ntohs (address.sin_port);
        }

        ~LocalListener()   { ::close (socket); }

        /// True when anything has connected so far.
        bool wasReached() const
        {
            auto connection = ::accept4 (socket, nullptr, nullptr, SOCK_NONBLOCK);

            if (connection < 0)
                return false;

            ::close (connection);
            return true;
        }

        int socket = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int port = 0;
    };
}

TEST_F (PageFixture, ServesThePageRunsScriptsAndTakesMessages)
{
    // Opening returns at once: the window comes later, and the page after it. Until then scripts
    // and reloads are dropped.
    auto view = openPage();
    ASSERT_TRUE (view->loadedOK());
    EXPECT_EQ (view->getViewHandle(), 0u);
    EXPECT_FALSE (view->evaluateJavascript ("window.cmaj_sendMessageToServer ('too early')"));
    EXPECT_FALSE (view->reload());

    ASSERT_TRUE (waitForMessage ("ready 42"));
    EXPECT_NE (view->getViewHandle(), 0u);
    EXPECT_EQ (windowsCreated, 1);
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
    // A helper that is not there fails at once; one that cannot start fails later, as a death.
    struct Case { const char* helperPath; bool failsAtOnce; };

    for (auto [helperPath, failsAtOnce] : { Case { "/nonexistent/murk-webview-helper", true },
                                            Case { "/dev/null", true },
                                            Case { "/bin/true", false } })
    {
        deaths.clear();
        auto view = openPage (helperPath);
        EXPECT_EQ (view->loadedOK(), ! failsAtOnce) << helperPath;
        EXPECT_EQ (view->navigate ("/"), ! failsAtOnce);

        EXPECT_TRUE (runUntil ([&] { return ! view->loadedOK(); })) << helperPath;
        EXPECT_EQ (deaths.size(), failsAtOnce ? 0u : 1u) << helperPath;
        EXPECT_EQ (view->getViewHandle(), 0u);
        EXPECT_FALSE (view->navigate ("/"));
        EXPECT_FALSE (view->reload());
        EXPECT_FALSE (view->evaluateJavascript ("1"));
        EXPECT_TRUE (requested.empty());
        EXPECT_EQ (windowsCreated, 0);
    }

    EXPECT_TRUE (runUntil ([] { return webViewHelpers().empty(); }));
}

TEST_F (PageFixture, AHelperThatShowsNoWindowInTimeIsEnded)
{
    struct Case { const char* name; const char* script; };

    const Case cases[] = {
        { "silent", "" },
        { "stops-mid-frame", "printf '\\011\\000\\000\\000\\001\\002' >&3" }, // 2 of a window frame's 9 bytes
        { "starts-with-another-frame", "printf '\\005\\000\\000\\000\\003\\001\\000\\000\\000' >&3" },
    };

    for (auto& c : cases)
    {
        deaths.clear();
        WebView::Options options;
        options.helperPath = fakeHelper (c.name, c.script);
        options.startTimeout = std::chrono::milliseconds (300);
        WebView view (std::move (options));
        listenTo (view);
        EXPECT_TRUE (view.loadedOK()) << c.name;

        ASSERT_TRUE (runUntil ([&] { return ! deaths.empty(); })) << c.name;
        EXPECT_FALSE (view.loadedOK());
        EXPECT_EQ (view.getViewHandle(), 0u);
        EXPECT_TRUE (runUntil ([] { return childrenNamed ("sleep").empty(); })) << c.name << ": the helper still runs";
        std::filesystem::remove (options.helperPath);
    }
}

TEST_F (PageFixture, TheHelperStartsWithACleanEnvironmentAndNoTerminal)
{
    // What a bundled host sets for its own GTK and libraries stays with the host.
    const char* hostVariables[] = { "LD_PRELOAD", "LD_LIBRARY_PATH", "GTK_PATH", "GTK_MODULES", "GTK2_RC_FILES",
                                    "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE" };

    for (auto* name : hostVariables)
        ::setenv (name, "", 1);

    ::setenv ("MURK_TEST_KEPT", "kept", 1);

    WebView::Options options;
    options.helperPath = fakeHelper ("start", "");
    auto helperPath = options.helperPath;
    WebView view (std::move (options));

    for (auto* name : hostVariables)
        ::unsetenv (name);

    ::unsetenv ("MURK_TEST_KEPT");

    // What the helper (the script, now sleep) has, as the system shows it.
    ASSERT_TRUE (runUntil ([] { return childrenNamed ("sleep").size() == 1; }));
    auto process = "/proc/" + std::to_string (*childrenNamed ("sleep").begin());
    std::ifstream environment (process + "/environ");
    std::set<std::string> variables, names;

    for (std::string variable; std::getline (environment, variable, '\0');)
    {
        variables.insert (variable);
        names.insert (variable.substr (0, variable.find ('=')));
    }

    for (auto* name : hostVariables)
        EXPECT_EQ (names.count (name), 0u) << name;

    EXPECT_EQ (variables.count ("NO_AT_BRIDGE=1"), 1u);
    EXPECT_EQ (variables.count ("MURK_TEST_KEPT=kept"), 1u);

    // Its standard streams go nowhere, and it has the socket and no descriptor of the program's.
    std::map<std::string, std::string> descriptors;

    for (auto& entry : std::filesystem::directory_iterator (process + "/fd"))
        descriptors[entry.path().filename().string()] = std::filesystem::read_symlink (entry.path()).string();

    EXPECT_EQ (descriptors.size(), 4u);
    EXPECT_EQ (descriptors["0"], "/dev/null");
    EXPECT_EQ (descriptors["1"], "/dev/null");
    EXPECT_EQ (descriptors["2"], "/dev/null");
    EXPECT_TRUE (descriptors["3"].starts_with ("socket:")) << descriptors["3"];
    std::filesystem::remove (helperPath);
}

TEST_F (PageFixture, AHelperThatStopsReadingIsGivenUp)
{
    // It shows a window and a page, then reads nothing: what the view sends it piles up until it
    // is given up on.
    WebView::Options options;
    options.helperPath = fakeHelper ("not-reading", "printf '\\011\\000\\000\\000\\001\\001\\000\\000\\000\\000\\000\\000\\000"
                                                    "\\001\\000\\000\\000\\005' >&3");
    options.fetchResource = [] (const std::string&) { return std::optional<WebView::Resource>(); };
    WebView view (std::move (options));
    listenTo (view);
    ASSERT_TRUE (runUntil ([&] { return view.evaluateJavascript ("1"); }));

    const std::string script (1 << 20, ' ');

    for (int i = 0; i < 64 && view.loadedOK(); ++i)
        view.evaluateJavascript (script);

    EXPECT_FALSE (view.loadedOK());
    ASSERT_TRUE (runUntil ([&] { return ! deaths.empty(); }));
    EXPECT_EQ (deaths.front(), "The browser stopped reading");
    EXPECT_TRUE (runUntil ([] { return childrenNamed ("sleep").empty(); })) << "the helper still runs";
    std::filesystem::remove (options.helperPath);
}

TEST_F (PageFixture, ThePageReachesNothingButItsOwnFiles)
{
    LocalListener listener;
    auto elsewhere = "127.0.0.1:" + std::to_string (listener.port);

    const PageFiles files
    {
        { "/", { "<!DOCTYPE html><html><body><script type=\"module\" src=\"/main.js\"></script></body></html>", "text/html" } },
        { "/main.js", { "const results = [];\n"
                        "const done = (what) => { results.push (what);\n"
                        "    if (results.length === 5) window.cmaj_sendMessageToServer (results.sort().join (', ')); };\n"
                        "navigator.sendBeacon ('http://" + elsewhere + "/beacon', 'x');\n"
                        "fetch ('http://" + elsewhere + "/fetch').then (() => done ('fetch reached'), () => done ('fetch refused'));\n"
                        "const image = new Image(); image.onload = () => done ('image reached'); image.onerror = () => done ('image refused');\n"
                        "image.src = 'http://" + elsewhere + "/image.png';\n"
                        "const socket = new WebSocket ('ws://" + elsewhere + "/socket');\n"
                        "socket.onopen = () => done ('socket reached'); socket.onerror = () => done ('socket refused');\n"
                        "fetch ('/own.txt').then ((r) => r.text()).then ((t) => done ('own file ' + t), () => done ('own file refused'));\n"
                        "const own = new Image(); own.onload = () => done ('own image loaded'); own.onerror = () => done ('own image refused');\n"
                        "own.src = '/dot.svg';\n", "text/javascript" } },
        { "/own.txt", { "here", "text/plain" } },
        { "/dot.svg", { "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"><rect width=\"2\" height=\"2\"/></svg>", "image/svg+xml" } },
    };

    auto view = openTestPage (files, messages);
    bool reached = false;
    ASSERT_TRUE (runUntil ([&] { reached = reached || listener.wasReached(); return reached || ! messages.empty(); }));
    EXPECT_FALSE (reached) << "a request reached the listening socket";
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.front(), "fetch refused, image refused, own file here, own image loaded, socket refused");
    EXPECT_FALSE (listener.wasReached());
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

TEST_F (PageFixture, ABrowserOutlivesTheThreadThatOpenedIt)
{
    // A host may open an editor from a thread that ends soon after; the browser stays with the
    // program, not with that thread.
    std::unique_ptr<WebView> view;
    std::thread ([&] { messageloop::initialise(); view = openPage(); }).join();
    messageloop::initialise();

    ASSERT_TRUE (waitForMessage ("ready 42"));
    EXPECT_TRUE (deaths.empty());
    EXPECT_TRUE (view->loadedOK());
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

        // A helper may have been starting when its view closed, and was not listed above.
        EXPECT_TRUE (runUntil ([&] { return std::none_of (started.begin(), started.end(), isRunning) && webViewHelpers().empty(); }));
        std::signal (SIGCHLD, previous);
    }
}

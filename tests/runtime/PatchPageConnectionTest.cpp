/*
 * Tests the connection that turns a patch's messages into scripts for a web page and answers the
 * messages a page sends back. The `PatchWithPages` fixture loads the test patch with two pages, A
 * and B. Their scripts and the host's parameter callbacks all go into one shared log, so a test
 * can check both what happened and in what order. Because deliveries go through the message loop,
 * each test pumps it with `runMessageLoopUntilQuiet` until the log settles, then compares the log
 * with exact script strings. Status requests, batched deliveries, status text and file serving are
 * checked as well.
 */
#include "TestPatch.h"
#include "cmaj/PatchPageConnection.h"
#include "choc/JSON.h"
#include "choc/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
    /// A page: a view of the patch whose scripts are written into a shared log.
    struct Page : public cmaj::PatchView
    {
        // The lambda holds `log` by reference and `name` by copy, so the log must outlive the
        // page. Each script is prefixed with the page's name, which shows in the log which page
        // received it.
        Page (cmaj::Patch& p, std::vector<std::string>& log, std::string name)
            : PatchView (p), connection (p, [&log, name] (const std::string& script) { log.push_back (name + ": " + script); }) {}

        // Routes each message the patch sends to this view through the connection, so it ends up
        // as a script in the log.
        void sendMessage (const choc::value::ValueView& m) override   { connection.sendMessageToPage (m); }

        cmaj::PatchPageConnection connection;
    };

    /// Runs the message loop until the log holds at least `expectedSize` entries (or five seconds
    /// have passed) and then nothing more has arrived for a while.
    void runMessageLoopUntilQuiet (const std::vector<std::string>& log, size_t expectedSize = 0)
    {
        // Caps the first phase at five seconds. If fewer entries than expected ever arrive, the
        // test fails on its comparison instead of hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        // With the default `expectedSize` of zero this loop is skipped and only the quiet phase
        // below runs.
        while (log.size() < expectedSize && std::chrono::steady_clock::now() < deadline)
        {
            choc::messageloop::runPending();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        // The second phase ends only after 40 ms with no new entry. Any growth resets the timer,
        // so stray late entries still reach the log and show up as a mismatch.
        auto quietSince = std::chrono::steady_clock::now();
        auto lastSize = log.size();

        while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds (40))
        {
            choc::messageloop::runPending();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (log.size() != lastSize)
            {
                lastSize = log.size();
                quietSince = std::chrono::steady_clock::now();
            }
        }
    }

    // The members are declared in the order patch, log, pages. That order matters because each
    // `Page` holds references to both the patch and the log, so they must be constructed first and
    // destroyed last.
    struct PatchWithPages
    {
        PatchWithPages()
        {
            murk::test::prepareForViews (patch);
            EXPECT_TRUE (patch.loadPatch (murk::test::createTestLoadParams()));

            // Host-side notifications are written into the same log as the page scripts. This lets
            // the tests assert that the host hears about a change before the pages do.
            for (auto& p : patch.getCurrentRenderer()->parameterList)
            {
                p->valueChanged = [this, id = p->endpointID] (float v) { log.push_back ("host: " + id + " " + cmaj::formatFloatValue (v)); };
                p->gestureStart = [this, id = p->endpointID] { log.push_back ("host: " + id + " gesture start"); };
                p->gestureEnd   = [this, id = p->endpointID] { log.push_back ("host: " + id + " gesture end"); };
            }

            runMessageLoopUntilQuiet (log, 16);   // the initial values, on both pages
            // Cleared so that each test starts with only the entries its own actions cause.
            log.clear();
        }

        cmaj::Patch patch;
        std::vector<std::string> log;
        Page a { patch, log, "A" }, b { patch, log, "B" };
    };

    // Builds the script a page receives for one message, so expectations can be written as the
    // JSON payload alone.
    std::string deliveryOf (std::string_view json)
    {
        return "window.cmaj_deliverMessageFromServer (" + std::string (json) + ")";
    }
}

TEST (PatchPageConnection, AnswersSetsAndIgnoresPageMessages)
{
    PatchWithPages p;
    // Looked up once so the final value can be checked after every case has run.
    auto drive = p.patch.findParameter ("drive");

    struct Case { std::string message; std::vector<std::string> expected; };

    // The cases run in order on one patch, so state carries over. After 30 is clamped to 24,
    // sending 24 produces nothing. A request is answered only to the sending page A, while an
    // accepted change goes to the host first, then to A, then to B. The ignored group covers bad
    // JSON, non-objects, missing or wrongly typed fields, unknown types, ids that name no
    // parameter, non-finite values, a 2 MiB padding field and 100000-deep nesting.
    const Case cases[] =
    {
        { R"({"type": "req_param_value", "id": "drive"})",
          { "A: " + deliveryOf (R"({"type": "param_value", "message": {"endpointID": "drive", "value": 6.0}})") } },
        // Clamped; the host is told, then every page.
        { R"({"type": "send_value", "id": "drive", "value": 30})",
          { "host: drive 24.0",
            "A: " + deliveryOf (R"({"type": "param_value", "message": {"endpointID": "drive", "value": 24.0}})"),
            "B: " + deliveryOf (R"({"type": "param_value", "message": {"endpointID": "drive", "value": 24.0}})") } },
        { R"({"type": "send_value", "id": "drive", "value": 24})", {} },   // unchanged
        { R"({"type": "send_value", "id": "drive", "value": 12.5, "rampFrames": 100, "timeout": 5})",
          { "host: drive 12.5",
            "A: " + deliveryOf (R"({"type": "param_value", "message": {"endpointID": "drive", "value": 12.5}})"),
            "B: " + deliveryOf (R"({"type": "param_value", "message": {"endpointID": "drive", "value": 12.5}})") } },
        { R"({"type": "send_gesture_start", "id": "tone"})", { "host: tone gesture start" } },
        { R"({"type": "send_gesture_end", "id": "tone"})",   { "host: tone gesture end" } },

        // Ignored without effect.
        { "not json", {} },
        { "", {} },
        { R"([{"type": "req_status"}])", {} },
        { R"("req_status")", {} },
        { R"({"id": "drive", "value": 1})", {} },
        { R"({"type": 5, "id": "drive", "value": 1})", {} },
        { R"({"type": "frobnicate", "id": "drive", "value": 1})", {} },
        { R"({"type": "send_value", "id": "nothing", "value": 1})", {} },
        { R"({"type": "send_value", "id": "audioIn", "value": 1})", {} },
        { R"({"type": "send_value", "id": 2, "value": 1})", {} },
        { R"({"type": "send_value", "value": 1})", {} },
        { R"({"type": "send_value", "id": "drive"})", {} },
        { R"({"type": "send_value", "id": "drive", "value": "3"})", {} },
        { R"({"type": "send_value", "id": "drive", "value": true})", {} },
        { R"({"type": "send_value", "id": "drive", "value": null})", {} },
        { R"({"type": "send_value", "id": "drive", "value": [3]})", {} },
        { R"({"type": "send_value", "id": "drive", "value": NaN})", {} },
        { R"({"type": "send_value", "id": "drive", "value": 1e999})", {} },
        { R"({"type": "send_value", "id": "drive", "value": 3)", {} },
        { R"({"type": "req_param_value", "id": "nothing"})", {} },
        { R"({"type": "req_param_value"})", {} },
        { R"({"type": "send_gesture_start", "id": "nothing"})", {} },
        { R"({"type": "send_value", "id": "drive", "value": 3, "padding": ")" + std::string (2 << 20, 'x') + "\"}", {} },
        { std::string (100000, '[') + std::string (100000, ']'), {} },
    };

    for (auto& c : cases)
    {
        // Each case is judged on its own entries only.
        p.log.clear();
        p.a.connection.handleMessageFromPage (c.message);
        // Passing the expected count lets the wait end as soon as those entries arrive. Cases that
        // expect nothing just wait out the quiet window.
        runMessageLoopUntilQuiet (p.log, c.expected.size());
        // Only the first 80 characters are printed, which keeps a failure report short for the 2
        // MiB case.
        EXPECT_EQ (p.log, c.expected) << c.message.substr (0, 80);
    }

    // 12.5 was set by the `rampFrames` case. Every later case is an ignored one, so the value must
    // still be 12.5.
    EXPECT_EQ (drive->getValue(), 12.5f);
}

TEST (PatchPageConnection, AnswersAStatusRequestWithTheLastStatusManifestAndHost)
{
    PatchWithPages p;
    // No loop pumping follows, so the status answer must be written during `handleMessageFromPage`
    // itself.
    p.a.connection.handleMessageFromPage (R"({"type": "req_status"})");

    ASSERT_EQ (p.log.size(), 1u);
    auto prefix = "A: window.cmaj_deliverMessageFromServer (";
    ASSERT_EQ (p.log[0].rfind (prefix, 0), 0u);

    // Strips the script prefix and the trailing ")" so the payload can be parsed as JSON.
    auto message = choc::json::parse (std::string_view (p.log[0]).substr (std::strlen (prefix), p.log[0].size() - std::strlen (prefix) - 1));
    EXPECT_EQ (message["type"]->getString(), "status");
    EXPECT_EQ (message["message"]["text"]->getString(), "Loaded: Murk");
    EXPECT_FALSE (message["message"]["error"]->getBool());
    EXPECT_EQ (message["message"]["manifest"]["name"]->getString(), "Murk");
    EXPECT_EQ (message["message"]["manifest"]["view"]["width"]->get<int>(), 715);
    EXPECT_EQ (message["message"]["host"]->getString(), "Test Host");

    // After an unload: an empty text, and the manifest of the last load.
    p.patch.unload();
    // The unload left no renderer, which is what the parameter requests below rely on.
    p.log.clear();
    p.a.connection.handleMessageFromPage (R"({"type": "req_status"})");
    ASSERT_EQ (p.log.size(), 1u);
    EXPECT_NE (p.log[0].find (R"("text": "", "error": false, "manifest": {"CmajorVersion": 1)"), std::string::npos) << p.log[0];

    // Parameter messages without a renderer do nothing.
    p.log.clear();
    p.a.connection.handleMessageFromPage (R"({"type": "req_param_value", "id": "drive"})");
    p.a.connection.handleMessageFromPage (R"({"type": "send_value", "id": "drive", "value": 3})");
    EXPECT_TRUE (p.log.empty());
}

// Uses its own patch and a page that overrides `sendMessages`, so the effect of batching can be
// seen from the first load onwards.
TEST (PatchPageConnection, TheChangesOfOneDeliveryReachAPageAsOneScript)
{
    // A page that takes a patch's changes in one go, as a web view's page does.
    struct BatchPage : public Page
    {
        using Page::Page;
        // Forwards the whole span at once, letting the connection choose between one loop script
        // and a plain delivery.
        void sendMessages (std::span<const choc::value::Value> m) override   { connection.sendMessagesToPage (m); }
    };

    cmaj::Patch patch;
    murk::test::prepareForViews (patch);
    std::vector<std::string> log;
    BatchPage page (patch, log, "A");

    // A load queues every parameter's initial value before the client events start, so all of
    // them arrive together, in parameter order.
    EXPECT_TRUE (patch.loadPatch (murk::test::createTestLoadParams()));
    // Waits for a single entry: the whole batch must arrive as one script.
    runMessageLoopUntilQuiet (log, 1);

    std::string list;

    // Builds the expected JSON array from each parameter's current value in list order. The first
    // element opens with "[" and the rest are joined with ",". The closing "]" is part of the
    // expected string below.
    for (auto& parameter : patch.getCurrentRenderer()->parameterList)
        list += (list.empty() ? "[" : ",") + choc::json::toString (cmaj::createParameterValueMessage (parameter->endpointID, parameter->getValue()));

    // Each message in the loop is delivered inside its own try/catch, so one throwing handler on
    // the page does not stop the rest.
    EXPECT_EQ (log, (std::vector<std::string> {
        "A: for (const m of " + list + "]) try { window.cmaj_deliverMessageFromServer (m); } catch (e) { console.error (e); }" }));

    // One change goes as a plain delivery.
    log.clear();
    // An unforced change of one parameter gives a batch of one, which must be sent without the
    // loop wrapper.
    patch.findParameter ("tone")->setValue (1000.0f, false);
    runMessageLoopUntilQuiet (log, 1);
    EXPECT_EQ (log, (std::vector<std::string> {
        "A: " + deliveryOf (R"({"type": "param_value", "message": {"endpointID": "tone", "value": 1000.0}})") }));
}

TEST (PatchPageConnection, PushesAStatusTextAsAJSONString)
{
    cmaj::Patch patch;
    std::vector<std::string> scripts;
    // A connection with no page and nothing loaded is enough here, because `pushStatusText` only
    // builds a script.
    cmaj::PatchPageConnection connection (patch, [&] (const std::string& s) { scripts.push_back (s); });

    // The quotes and the newline come out as JSON escapes. `</script>` is passed through
    // unchanged.
    connection.pushStatusText ("error: \"x\" failed\n</script>");
    EXPECT_EQ (scripts, (std::vector<std::string> { R"(window.setStatusMessage ("error: \"x\" failed\n</script>"))" }));
}

TEST (PatchPageConnection, ServesTheBootstrapPageThePatchFilesAndTheRuntimeFiles)
{
    PatchWithPages p;
    auto& connection = p.a.connection;

    // The root path returns the bootstrap HTML with the view's source and size from the manifest
    // embedded as JSON.
    auto root = connection.fetchFile ("/");
    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (root->mimeType, "text/html");
    EXPECT_NE (root->content.find (R"({"src": "view.js", "width": 715, "height": 400, "resizable": false})"), std::string::npos);

    struct Case { const char* path; const char* mimeType; const char* start; };

    // The leading "/" is optional and an escaped "\/" is accepted. Runtime files are served under
    // `/cmaj_api/` with a MIME type chosen for their extension.
    const Case found[] =
    {
        { "/view.js",                            "text/javascript", "export default 0;" },
        { "view.js",                             "text/javascript", "export default 0;" },
        { "\\/view.js",                          "text/javascript", "export default 0;" },
        { "/cmaj_api/cmaj-patch-connection.js",  "text/javascript", "/*" },
        { "/cmaj_api/assets/cmajor-logo.svg",    "image/svg+xml",   "<" },
    };

    for (auto& c : found)
    {
        auto file = connection.fetchFile (c.path);
        ASSERT_TRUE (file.has_value()) << c.path;
        EXPECT_EQ (file->mimeType, c.mimeType) << c.path;
        EXPECT_EQ (file->content.rfind (c.start, 0), 0u) << c.path;
    }

    // Empty paths, doubled slashes, unknown names, names that differ only in case, query strings
    // and directory paths all return nothing.
    for (auto* path : { "", "//", "/missing.js", "/View.js", "/view.js?x=1", "/cmaj_api/missing.js", "/cmaj_api/" })
        EXPECT_FALSE (connection.fetchFile (path).has_value()) << path;

    // A patch file under "cmaj_api/" wins over the runtime's copy.
    cmaj::Patch::LoadParams params;
    murk::test::VirtualFiles { { { "Test.cmajorpatch", murk::test::testManifestJSON },
                                 { "cmaj_api/cmaj-patch-connection.js", "// own" } } }.initialise (params.manifest, "Test.cmajorpatch");
    // Reloads the same patch without recreating the connection, so the connection must see the new
    // load's files.
    ASSERT_TRUE (p.patch.loadPatch (params));
    EXPECT_EQ (connection.fetchFile ("/cmaj_api/cmaj-patch-connection.js")->content, "// own");

    // Without a view file the page is made for the generic view.
    EXPECT_NE (connection.fetchFile ("/")->content.find (">null</script>"), std::string::npos);
}

// The patch web view: its size rules and list membership without a browser, and Murk's own page in
// the real browser on a virtual display, talking to a patch with the real engine.

#include "TestPatch.h"
#include "cmaj/PatchWebView.h"
#include "patch/PatchBundle.h"
#include "choc/JSON.h"
#include "choc/MessageLoop.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace
{
    constexpr const char* missingHelper = "/nonexistent/murk-webview-helper";

    /// Runs the message loop until the condition holds, which is checked every 100 ms; false when
    /// it does not within the time.
    bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            auto nextCheck = std::chrono::steady_clock::now() + 100ms;

            if (nextCheck > deadline)
                return false;

            while (std::chrono::steady_clock::now() < nextCheck)
                if (choc::messageloop::runPending() == 0)
                    std::this_thread::sleep_for (2ms);
        }

        return true;
    }

    bool isNear (float value, float expected)   { return std::abs (value - expected) < 1.0e-4f; }

    /// A patch loaded from Murk's own bundle, with the real engine.
    struct MurkPatch
    {
        MurkPatch()
        {
            murk::test::prepareForViews (patch);

            cmaj::Patch::LoadParams params;
            params.manifest.needsToBuildSource = false;
            params.manifest.initialiseWithVirtualFile ("Murk.cmajorpatch", cmaj::plugin::bundleFileReader, cmaj::plugin::bundleFullPath,
                                                       cmaj::plugin::bundleFileTime, cmaj::plugin::bundleFileExists);
            EXPECT_TRUE (patch.loadPatch (params));
        }

        float value (const char* id) const   { return patch.findParameter (id)->getValue(); }

        cmaj::Patch patch;
    };
}

TEST (PatchWebView, TakesItsSizeAndResizableFlagFromTheViewOptions)
{
    cmaj::Patch patch;

    struct Case { const char* options; uint32_t width, height; bool resizable; };

    const Case cases[] =
    {
        { R"({"src": "view.js", "width": 715, "height": 400, "resizable": false})", 715, 400, false },
        { R"({"width": 715, "height": 400})",           715, 400, true },
        { R"({"width": 50, "height": 10000})",          50, 10000, true },
        { R"({"width": 30, "height": 400})",            600, 400, true },
        { R"({"width": 10001, "height": 49})",          600, 400, true },
        { R"({"width": -715, "height": 0})",            600, 400, true },
        { R"({"width": "715", "height": null})",        600, 400, true },
        { R"({"width": 715.9, "height": 400.2, "resizable": true})", 715, 400, true },
        { R"({"width": 1e300, "height": -1e300})",      600, 400, true },
        { R"({})",                                      600, 400, true },
        { R"([715, 400])",                              600, 400, true },
    };

    for (auto& c : cases)
    {
        auto options = choc::json::parse (c.options);
        cmaj::PatchWebView view (patch, options, missingHelper);
        EXPECT_EQ (view.width, c.width) << c.options;
        EXPECT_EQ (view.height, c.height) << c.options;
        EXPECT_EQ (view.resizable, c.resizable) << c.options;

        // An update reads new options by the same rules.
        view.update (choc::json::parse (R"({"width": 300, "height": 200, "resizable": false})"));
        view.update (options);
        EXPECT_EQ (view.width, c.width) << c.options;
        EXPECT_EQ (view.height, c.height) << c.options;
        EXPECT_EQ (view.resizable, c.resizable) << c.options;
    }
}

TEST (PatchWebView, WithoutABrowserItIsStillOnTheListAndTakesPageMessages)
{
    MurkPatch p;

    {
        cmaj::PatchWebView view (p.patch, choc::json::parse (R"({"width": 715, "height": 400})"), missingHelper);
        EXPECT_FALSE (view.getWebView().loadedOK());
        EXPECT_EQ (view.getWebView().getViewHandle(), 0u);
        EXPECT_TRUE (p.patch.isViewActive (view));

        // Scripts to a page that is not there are dropped.
        view.pushStatusText ("Loaded: Murk");
        EXPECT_FALSE (view.getWebView().reload());

        view.handleMessageFromPage (R"({"type": "send_value", "id": "drive", "value": 7.2})");
        EXPECT_FLOAT_EQ (p.value ("drive"), 7.2f);
        runUntil ([] { return false; }, 200ms);   // the param_value for the view goes nowhere
    }

    auto message = choc::value::createObject();
    message.setMember ("type", "status");
    p.patch.sendMessageToViews (message);   // the destroyed view has left the list
}

TEST (PatchWebView, MurksPageFollowsTheParametersAndTurnsThem)
{
    ASSERT_TRUE (murk::test::startVirtualDisplay());
    MurkPatch p;
    cmaj::PatchWebView view (p.patch, p.patch.getManifest()->findDefaultView()->view);
    ASSERT_TRUE (view.getWebView().loadedOK());

    // The page answers through its binding, like a knob that is turned: a script reads what the
    // page shows and sends it back as a value for Noise.
    auto report = [&] (const std::string& expression)
    {
        view.getWebView().evaluateJavascript (
            "window.cmaj_sendMessageToServer (JSON.stringify ({ type: 'send_value', id: 'noise', value: " + expression + " }))");
    };

    const std::string toneShown = "(document.querySelector ('murk-view')?.shadowRoot.getElementById ('tone')._value ?? 0)";

    // The page loads, asks for the status and the values, and shows Tone's initial 8000.
    ASSERT_TRUE (runUntil ([&] { report (toneShown + " / 10000"); return isNear (p.value ("noise"), 0.8f); }));

    // A change from a host thread reaches the page.
    std::thread ([&] { p.patch.findParameter ("tone")->setValue (1000.0f, false); }).join();
    ASSERT_TRUE (runUntil ([&] { report (toneShown + " / 10000"); return isNear (p.value ("noise"), 0.1f); }));

    // Several changes delivered together all reach the page.
    view.sendMessages (std::vector { cmaj::createParameterValueMessage ("tone", 3000.0f), cmaj::createParameterValueMessage ("wowRate", 4.0f) });
    const std::string wowRateShown = "(document.querySelector ('murk-view')?.shadowRoot.getElementById ('wowRate')._value ?? 0)";
    ASSERT_TRUE (runUntil ([&] { report (toneShown + " / 10000 + " + wowRateShown + " / 100"); return isNear (p.value ("noise"), 0.34f); }));

    // A value from the page turns the parameter, clamped.
    view.getWebView().evaluateJavascript ("window.cmaj_sendMessageToServer (JSON.stringify ({ type: 'send_value', id: 'drive', value: 99 }))");
    ASSERT_TRUE (runUntil ([&] { return p.value ("drive") == 24.0f; }));

    // Bad messages through the page's binding change nothing; a good one after them shows that
    // they have all been handled.
    std::vector<float> before;

    for (auto& parameter : p.patch.getCurrentRenderer()->parameterList)
        before.push_back (parameter->getValue());

    view.getWebView().evaluateJavascript (R"(
        const send = window.cmaj_sendMessageToServer;
        send ("not json");
        send (JSON.stringify ({ type: "send_value", id: "drive", value: "3" }));
        send (JSON.stringify ({ type: "send_value", id: "drive", value: null }));
        send (JSON.stringify ({ type: "send_value", id: "nothing", value: 3 }));
        send (JSON.stringify ({ type: "send_value", value: 3 }));
        send (JSON.stringify ({ type: "set_everything", id: "drive", value: 3 }));
        send (JSON.stringify ({ type: "send_value", id: "drive", value: 3, padding: "x".repeat (3000000) }));
        send ("[".repeat (50000));
        send (JSON.stringify ({ type: "send_value", id: "outGain", value: -3 }));
    )");

    ASSERT_TRUE (runUntil ([&] { return p.value ("outGain") == -3.0f; }));
    before[1] = -3.0f;

    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (p.patch.getCurrentRenderer()->parameterList[i]->getValue(), before[i]) << i;

    // The status push replaces the panel by the text.
    view.pushStatusText ("Rebuilding");
    ASSERT_TRUE (runUntil ([&]
    {
        report ("(document.getElementById ('cmaj-status')?.textContent === 'Rebuilding' ? 0.5 : 0.25)");
        return isNear (p.value ("noise"), 0.5f);
    }));

    // After a reload the page comes back with the current values.
    ASSERT_TRUE (view.getWebView().reload());
    ASSERT_TRUE (runUntil ([&] { report (toneShown + " / 10000 + 0.05"); return isNear (p.value ("noise"), 0.15f); }));
}

// The processor's own editor with the real browser: the page asks for the status and the values,
// reloads after a rebuild, shows pushed status texts, and ignores malformed messages.

#include "DirectEngine.h"
#include "EditorWindow.h"
#include "PageProbe.h"
#include "ProcessorFixture.h"
#include "Vst3Host.h"
#include "editor/Editor.h"
#include "plugin/Parameter.h"
#include "engine/Endpoints.h"
#include "choc/JSON.h"

#include <gtest/gtest.h>

using namespace murk::test;

namespace
{
    // This is what the page's knob values read once it shows the values set below: Drive 12, Noise
    // 0, Tone 20000; the other five are not set by the test.
    constexpr const char* valuesAsSet = "drive=12,outGain=0,wowRate=2,wowDepth=0.3,flutterRate=15,flutterDepth=0.15,noise=0,tone=20000";

    // Snapshot of every host parameter's value in getHostParameters order, compared before and
    // after the malformed messages.
    std::vector<float> getHostValues (Plugin& plugin)
    {
        std::vector<float> values;

        for (auto p : plugin.getHostParameters())
            values.push_back (p->getValue());

        return values;
    }
}

TEST (EditorPage, TalksToThePatchThroughItsBindingOnly)
{
    // The plugin runs in process with the VST3 wrapper type, so its own editor and webview are
    // used without a separate host.
    auto plugin = createPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto& parameters = plugin->getHostParameters();
    // These values are set before the editor opens, so the page can only show them by asking for
    // them.
    parameters[0]->setValueNotifyingHost (0.5f);   // Drive 12 dB
    parameters[6]->setValueNotifyingHost (0.0f);   // Noise off
    parameters[7]->setValueNotifyingHost (1.0f);   // Tone 20 kHz

    auto window = openEditor (*plugin);
    // The reference dynamic_cast throws std::bad_cast if the editor is of another type, failing
    // the test at this point.
    auto& editor = dynamic_cast<Plugin::Editor&> (window->getEditor());
    auto& webView = editor.patchWebView->getWebView();
    ASSERT_TRUE (webView.loadedOK());
    PageProbe probe (webView);

    EXPECT_EQ (probe.waitFor (PageProbe::knobValues, valuesAsSet), valuesAsSet);

    {
        SCOPED_TRACE ("a page asks for the status and for each knob's value once");

        // The page's binding, with every message recorded on its way to the patch view.
        std::vector<std::string> fromPage;
        // The binding is replaced by one that records each message and still forwards it, so the
        // page keeps working while being observed.
        webView.bind (cmaj::PatchWebView::bindingName, [&] (const std::string& text)
        {
            fromPage.push_back (text);
            editor.patchWebView->handleMessageFromPage (text);
        });

        // The marker lives only in the current page; after the reload, "undefined" proves that a
        // fresh page came up rather than the old one answering.
        webView.evaluateJavascript ("window.murkMarker = 1");
        ASSERT_EQ (probe.waitFor ("typeof window.murkMarker", "number"), "number");
        webView.evaluateJavascript ("document.location.reload()");

        auto expected = std::string ("undefined ") + valuesAsSet;
        ASSERT_EQ (probe.waitFor ("typeof window.murkMarker + ' ' + " + std::string (PageProbe::knobValues), expected), expected);

        std::vector<std::string> requests;

        // Each recorded message is reduced to its type, plus the id for value requests, so the
        // expected list can be written as plain strings.
        for (auto& text : fromPage)
        {
            auto message = choc::json::parse (text);
            auto type = std::string (message["type"]->getString());
            requests.push_back (type == "req_param_value" ? type + " " + std::string (message["id"]->getString()) : type);
        }

        // The order and count are exact: one status request, then one value request per knob in
        // panel order, with no duplicates.
        EXPECT_EQ (requests, (std::vector<std::string> { "req_status",
                                                         "req_param_value drive", "req_param_value outGain",
                                                         "req_param_value wowRate", "req_param_value wowDepth",
                                                         "req_param_value flutterRate", "req_param_value flutterDepth",
                                                         "req_param_value noise", "req_param_value tone" }));

        // fromPage ends with this block, so the recording binding must be replaced by a
        // forwarding-only one before it goes out of scope.
        webView.bind (cmaj::PatchWebView::bindingName, [&] (const std::string& text) { editor.patchWebView->handleMessageFromPage (text); });
    }

    {
        SCOPED_TRACE ("malformed messages through the page's binding change nothing");
        // Renderer, host values and status are taken before the malformed batch so that any change
        // to any of them shows.
        auto renderer = plugin->getPatch().getCurrentRenderer();
        auto values = getHostValues (*plugin);
        auto status = plugin->getStatus();

        // The batch covers non-JSON, non-object, missing or wrong-typed fields, unknown ids,
        // non-finite numbers and oversized strings.
        webView.evaluateJavascript (R"(
            for (const m of [ "not JSON", "[1, 2, 3]", "{}", { type: 42 }, { type: "unknown" },
                              { type: "send_value", id: "nope", value: 1 },
                              { type: "send_value", id: 5, value: 1 },
                              { type: "send_value", id: "drive", value: "3" },
                              { type: "send_value", id: "drive" },
                              { type: "send_value", id: "drive", value: NaN },
                              { type: "send_value", id: "drive", value: Infinity },
                              '{"type": "send_value", "id": "drive", "value": 1e999}',
                              '{"type": "send_value", "id": "drive", "value": -Infinity}',
                              { type: "req_param_value", id: "nope" },
                              { type: "send_gesture_start", id: "nope" },
                              { type: "send_value", id: "x".repeat (1000000), value: 1 },
                              "x".repeat (4000000) ])
                window.cmaj_sendMessageToServer (m);
        )");

        // The probe's answer comes back after the messages sent before it have been handled.
        EXPECT_EQ (probe.ask ("'done'"), "done");
        // The same renderer means no message caused a rebuild.
        EXPECT_EQ (plugin->getPatch().getCurrentRenderer(), renderer);
        EXPECT_EQ (getHostValues (*plugin), values);
        EXPECT_EQ (plugin->getStatus().text, status.text);
        EXPECT_EQ (probe.ask (PageProbe::knobValues), valuesAsSet);

        // The audio must equal an engine given only the three values set through the host, so no
        // malformed send_value reached the processing.
        auto fromPlugin = createTestBuffer (2048), fromEngine = fromPlugin;
        juce::MidiBuffer midi;
        plugin->processBlock (fromPlugin, midi);

        DirectEngine engine (44100.0);
        engine.setParameter (performer::endpoints::drive, 12.0f);
        engine.setParameter (performer::endpoints::noise, 0.0f);
        engine.setParameter (performer::endpoints::tone, 20000.0f);
        engine.process (fromEngine.getArrayOfWritePointers(), 0, fromEngine.getNumSamples());
        EXPECT_EQ (firstDifference (fromPlugin, fromEngine), -1);
    }

    {
        SCOPED_TRACE ("a rebuild reloads the page, which comes back with the current values");
        webView.evaluateJavascript ("window.murkMarker = 1");
        ASSERT_EQ (probe.waitFor ("typeof window.murkMarker", "number"), "number");

        // prepareToPlay at a new rate rebuilds the patch, which must reload the page; the marker
        // check below tells the reload apart from the old page.
        plugin->prepareToPlay (48000.0, 512);
        auto expected = std::string ("undefined ") + valuesAsSet;
        EXPECT_EQ (probe.waitFor ("typeof window.murkMarker + ' ' + " + std::string (PageProbe::knobValues), expected), expected);
        // After two seconds the page must still show no status text and the same values, so
        // nothing sent during the rebuild arrives late.
        runMessageLoop (std::chrono::milliseconds (2000));
        EXPECT_EQ (probe.ask (PageProbe::statusText), "");
        EXPECT_EQ (probe.ask (PageProbe::knobValues), valuesAsSet);
    }

    {
        SCOPED_TRACE ("a status change shows in the page in place of the panel");
        juce::MemoryBlock notOurs;
        juce::MemoryOutputStream stream (notOurs, false);
        juce::ValueTree ("SomethingElse").writeToStream (stream);
        // Loading a state of another type must set the plugin's error status.
        plugin->setStateInformation (notOurs.getData(), static_cast<int> (notOurs.getSize()));
        // The page is only checked once the plugin reports the error, so the expected text is
        // known.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return plugin->getStatus().isError; }));
        auto status = plugin->getStatus();
        EXPECT_EQ (probe.waitFor (PageProbe::statusText, status.text), status.text);
        // While the error text shows, the page reports no knob values, since the panel is gone.
        EXPECT_EQ (probe.ask (PageProbe::knobValues), "none");
    }
}

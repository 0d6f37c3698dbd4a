// The bootstrap page's lifecycle, the patch connection, the generic view and the runtime's
// unsupported modules, in headless Chromium.

import { afterEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";

import { clearSentMessages, deliver, deliverParameterValue, openPage, sentMessages, statusMessage, useServerAndBrowser,
         waitForSentMessages } from "./harness.mjs";

const session = useServerAndBrowser();
const pages = [];

afterEach (async () =>
{
    for (const page of pages.splice (0))
    {
        assert.deepEqual (page.errors, []);
        await page.close();
    }
});

async function open (path)
{
    const page = await openPage (session.browser, session.server.url + path);
    pages.push (page);
    return page;
}

const shownContent = (page) => page.evaluate (() =>
{
    const container = document.getElementById ("cmaj-view-container");
    return [...container.children].map ((child) => child.localName === "murk-view" ? "panel" : child.textContent);
});

const requestedValues = async (page) => (await sentMessages (page)).filter ((m) => m.type === "req_param_value").map ((m) => m.id);

describe ("the bootstrap page", () =>
{
    test ("shows the panel after a good status, the text of an error or pushed status, and a new panel after that", async () =>
    {
        const page = await open ("/");
        await waitForSentMessages (page, "req_status", 1);
        assert.deepEqual (await shownContent (page), []);

        await deliver (page, statusMessage ({}, { text: "error: Murk.cmajor:3:5: unknown processor", error: true }));
        assert.deepEqual (await shownContent (page), ["error: Murk.cmajor:3:5: unknown processor"]);

        await deliver (page, statusMessage (session.manifest));
        await waitForSentMessages (page, "req_param_value", 8);
        assert.deepEqual (await shownContent (page), ["panel"]);

        // A good status while the panel shows keeps that panel.
        await deliver (page, statusMessage (session.manifest));
        assert.equal ((await requestedValues (page)).length, 8);

        for (const replacement of [
            () => deliver (page, statusMessage (session.manifest, { text: "error: build failed", error: true })),
            () => page.evaluate (() => window.setStatusMessage ("Loading: Murk.cmajorpatch")) ])
        {
            await clearSentMessages (page);
            await page.evaluate (() => { window.replacedPanels = [...(window.replacedPanels ?? []), document.querySelector ("murk-view")]; });
            await replacement();
            assert.equal ((await shownContent (page)).length, 1);
            assert.notEqual ((await shownContent (page))[0], "panel");

            await deliver (page, statusMessage (session.manifest));
            await waitForSentMessages (page, "req_param_value", 8);
            assert.deepEqual (await shownContent (page), ["panel"]);
            assert.deepEqual (await requestedValues (page), ["drive", "outGain", "wowRate", "wowDepth", "flutterRate",
                                                             "flutterDepth", "noise", "tone"]);
        }

        // The replaced panels no longer listen: a value reaches only the panel on show.
        await deliverParameterValue (page, "drive", 12);
        const driveValues = await page.evaluate (() => [document.querySelector ("murk-view"), ...window.replacedPanels]
                                                           .map ((panel) => panel.shadowRoot.getElementById ("drive").value));
        assert.deepEqual (driveValues, [12, 0, 0]);
        assert.deepEqual (await page.evaluate (() => window.sentMessages.filter ((m) => m.type !== "req_param_value")), []);
    });

    test ("shows the panel at the view's size, scrolling when the window is smaller", async () =>
    {
        const page = await open ("/");
        await waitForSentMessages (page, "req_status", 1);
        await deliver (page, statusMessage (session.manifest));
        await waitForSentMessages (page, "req_param_value", 8);

        for (const viewport of [{ width: 900, height: 600 }, { width: 400, height: 300 }])
        {
            await page.setViewportSize (viewport);
            assert.deepEqual (await page.locator ("murk-view").boundingBox(), { x: 0, y: 0, width: 715, height: 400 });
        }

        const scrollSize = await page.evaluate (() =>
        {
            const container = document.getElementById ("cmaj-view-container");
            return [container.scrollWidth, container.scrollHeight];
        });
        assert.deepEqual (scrollSize, [715, 400]);
    });

    test ("sets only the view sizes above 10 pixels", async () =>
    {
        const page = await open ("/blank");

        const sizes = await page.evaluate (async () =>
        {
            const { PatchConnection } = await import ("/cmaj_api/cmaj-patch-connection.js");
            const { createPatchViewElement } = await import ("/cmaj_api/cmaj-patch-view.js");
            const connection = new PatchConnection();
            const results = [];

            for (const [width, height] of [[715, 400], [10, 11], [11, 10], [0, -5], ["wide", null]])
            {
                const element = await createPatchViewElement (connection, { src: "view.js", width, height }, {});
                results.push ([element.style.display, element.style.width, element.style.height]);
            }

            return results;
        });

        assert.deepEqual (sizes, [["block", "715px", "400px"], ["block", "", "11px"], ["block", "11px", ""],
                                  ["block", "", ""], ["block", "", ""]]);
        assert.deepEqual (await sentMessages (page), [], "a view that is not shown asks for nothing");
    });

    test ("loads its own files only: fetch, images, WebSockets and beacons elsewhere are refused", async () =>
    {
        let reached = 0;
        const elsewhere = createServer ((request, response) => { ++reached; response.end ("x"); });
        await new Promise ((resolve) => elsewhere.listen (0, "127.0.0.1", resolve));
        const other = `127.0.0.1:${elsewhere.address().port}`;

        try
        {
            const page = await open ("/");
            const results = await page.evaluate (async (other) =>
            {
                const outcome = (promise) => promise.then (() => "reached", () => "refused");
                const event = (target, success, failure) => new Promise ((resolve) =>
                {
                    target[success] = () => resolve ("reached");
                    target[failure] = () => resolve ("refused");
                });

                navigator.sendBeacon (`http://${other}/beacon`, "x");
                const image = new Image();
                const imageOutcome = event (image, "onload", "onerror");
                image.src = `http://${other}/image.png`;

                return { fetch: await outcome (fetch (`http://${other}/fetch`)),
                         image: await imageOutcome,
                         socket: await event (new WebSocket (`ws://${other}/socket`), "onopen", "onerror"),
                         ownFile: await outcome (fetch ("/view.js")) };
            }, other);

            assert.deepEqual (results, { fetch: "refused", image: "refused", socket: "refused", ownFile: "reached" });
            assert.equal (reached, 0);
        }
        finally
        {
            await new Promise ((resolve) => elsewhere.close (resolve));
        }
    });
});

describe ("the patch connection", () =>
{
    test ("sends the protocol's messages and hands on only well-formed deliveries", async () =>
    {
        const page = await open ("/blank");

        const result = await page.evaluate (async () =>
        {
            const { PatchConnection } = await import ("/cmaj_api/cmaj-patch-connection.js");
            const connection = new PatchConnection();
            const heard = [];

            const driveListener = (value) => heard.push (["drive", value]);
            connection.addParameterListener ("drive", driveListener);
            connection.addAllParameterListener ((change) => heard.push (["all", change]));
            connection.addStatusListener ((status) => heard.push (["status", status.text]));

            connection.requestStatusUpdate();
            connection.requestParameterValue ("drive");
            connection.sendEventOrValue ("drive", 3.5);
            connection.sendEventOrValue ("drive", 4, 100, 20);
            connection.sendParameterGestureStart ("drive");
            connection.sendParameterGestureEnd ("drive");
            connection.sendMIDIInputEvent ("midiIn", 0x903c64);

            for (const junk of [null, 5, "not json", {}, { type: 7 }, { type: "param_value" },
                                { type: "param_value", message: { endpointID: 3, value: 1 } },
                                { type: "status", message: "text" }, { type: "unknown" }])
                window.cmaj_deliverMessageFromServer (junk);

            window.cmaj_deliverMessageFromServer ({ type: "param_value", message: { endpointID: "drive", value: 7 } });
            window.cmaj_deliverMessageFromServer (JSON.stringify ({ type: "status", message: { text: "Loaded: Murk", error: false } }));

            connection.removeParameterListener ("drive", driveListener);
            window.cmaj_deliverMessageFromServer ({ type: "param_value", message: { endpointID: "drive", value: 8 } });

            return heard;
        });

        assert.deepEqual (result, [
            ["drive", 7], ["all", { endpointID: "drive", value: 7 }],
            ["status", "Loaded: Murk"],
            ["all", { endpointID: "drive", value: 8 }],
        ]);

        assert.deepEqual (await sentMessages (page), [
            { type: "req_status" },
            { type: "req_param_value", id: "drive" },
            { type: "send_value", id: "drive", value: 3.5 },
            { type: "send_value", id: "drive", value: 4, rampFrames: 100, timeout: 20 },
            { type: "send_gesture_start", id: "drive" },
            { type: "send_gesture_end", id: "drive" },
            { type: "send_value", id: "midiIn", value: { message: 0x903c64 } },
        ]);
    });

    test ("the runtime's browser-audio and server modules load and refuse every entry point", async () =>
    {
        const page = await open ("/blank");

        const failures = await page.evaluate (async () =>
        {
            const messages = [];

            for (const file of ["cmaj-audio-worklet-helper.js", "cmaj-server-session.js"])
            {
                const module = await import ("/cmaj_api/" + file);

                for (const [name, entry] of Object.entries (module))
                {
                    try { await entry(); messages.push (name + " returned"); }
                    catch (error) { messages.push (name + ": " + error.message); }
                }
            }

            return messages;
        });

        assert.ok (failures.length >= 4, failures.join ("\n"));

        for (const failure of failures)
            assert.match (failure, /: .* is not supported by this runtime/);
    });
});

describe ("the generic view", () =>
{
    const details = { inputs: [
        { endpointID: "in", endpointType: "stream", purpose: "audio in" },
        { endpointID: "cutoff", endpointType: "event", purpose: "parameter", annotation: { name: "Cutoff", min: 20, max: 20000, init: 1000, unit: "Hz" } },
        { endpointID: "mode", endpointType: "event", purpose: "parameter", annotation: { name: "Mode", text: "Low|Mid|High" } },
        { endpointID: "bypass", endpointType: "event", purpose: "parameter", annotation: { name: "Bypass", boolean: true } },
        { endpointID: "secret", endpointType: "event", purpose: "parameter", annotation: { name: "Secret", hidden: true } },
        { endpointID: "midiIn", endpointType: "event", purpose: "midi in" },
    ] };

    const genericManifest = { CmajorVersion: 1, ID: "com.example.synth", version: "1.0", name: "Synth", description: "A test synth" };

    test ("shows one control per parameter and a keyboard that plays into the MIDI input", async () =>
    {
        const page = await open ("/?view=none");
        await waitForSentMessages (page, "req_status", 1);
        await deliver (page, statusMessage (genericManifest, { details }));
        await waitForSentMessages (page, "req_param_value", 3);
        assert.deepEqual (await requestedValues (page), ["cutoff", "mode", "bypass"]);

        await deliverParameterValue (page, "cutoff", 440);
        await deliverParameterValue (page, "mode", 2);
        await deliverParameterValue (page, "bypass", 1);

        const view = page.locator ("cmaj-generic-patch-view");
        assert.equal (await view.locator ("header .name").textContent(), "Synth");
        assert.equal (await view.locator ("header img").evaluate ((img) => img.complete && img.naturalWidth > 0), true);

        const holders = await view.locator ("cmaj-labelled-control-holder").evaluateAll ((elements) =>
            elements.map ((e) => [e.shadowRoot.querySelector (".name").textContent, e.shadowRoot.querySelector (".value").textContent]));
        assert.deepEqual (holders, [["Cutoff", "440.00 Hz"], ["Mode", "High"], ["Bypass", "On"]]);

        await clearSentMessages (page);

        // Dragging the knob is one gesture; choosing an option and clicking the switch are one each.
        const knob = await view.locator ("cmaj-knob-control .knob").boundingBox();
        await page.mouse.move (knob.x + knob.width / 2, knob.y + knob.height / 2);
        await page.mouse.down();
        await page.mouse.move (knob.x + knob.width / 2, knob.y + knob.height / 2 - 100);
        await page.mouse.up();
        await view.locator ("cmaj-options-control select").selectOption ("0");
        await view.locator ("cmaj-switch-control .switch").click();

        const middleC = view.locator ("cmaj-piano-keyboard .key[data-note='60']");
        await middleC.hover();
        await page.mouse.down();
        await page.mouse.up();

        assert.deepEqual (await sentMessages (page), [
            { type: "send_gesture_start", id: "cutoff" },
            { type: "send_value", id: "cutoff", value: 440 + 0.5 * (20000 - 20) },
            { type: "send_gesture_end", id: "cutoff" },
            { type: "send_gesture_start", id: "mode" },
            { type: "send_value", id: "mode", value: 0 },
            { type: "send_gesture_end", id: "mode" },
            { type: "send_gesture_start", id: "bypass" },
            { type: "send_value", id: "bypass", value: 0 },
            { type: "send_gesture_end", id: "bypass" },
            { type: "send_value", id: "midiIn", value: { message: 0x903c64 } },
            { type: "send_value", id: "midiIn", value: { message: 0x803c00 } },
        ]);
    });

    test ("says so for a patch without parameters", async () =>
    {
        const page = await open ("/?view=none");
        await waitForSentMessages (page, "req_status", 1);
        await deliver (page, statusMessage (genericManifest));

        const view = page.locator ("cmaj-generic-patch-view");
        assert.equal (await view.locator (".empty").textContent(), "This patch has no parameters");
        assert.equal (await view.locator ("cmaj-piano-keyboard").count(), 0);
        assert.deepEqual (await requestedValues (page), []);
    });
});

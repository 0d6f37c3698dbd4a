// Murk's knob panel, as the bootstrap page shows it in headless Chromium.

import { beforeEach, afterEach, describe, test } from "node:test";
import assert from "node:assert/strict";

import { clearSentMessages, deliver, deliverParameterValue, openPage, saveScreenshot, sentMessages, statusMessage,
         useServerAndBrowser, waitForSentMessages } from "./harness.mjs";

// The parameters' initial values as the patch reports them: 32-bit floats read as doubles.
const initialValues = { drive: 6, outGain: 0, wowRate: 2, wowDepth: 0.3, flutterRate: 15, flutterDepth: 0.15,
                        noise: 0.2, tone: 8000 };

const expectedKnobs = [
    { group: "Saturation", id: "drive",        label: "Drive",      min: "0",   max: "24",    step: "0.1",  shown: "6" },
    { group: "Saturation", id: "outGain",      label: "Output",     min: "-24", max: "6",     step: "0.1",  shown: "0" },
    { group: "Wobble",     id: "wowRate",      label: "Wow Rate",   min: "0.1", max: "5",     step: "0.1",  shown: "2" },
    { group: "Wobble",     id: "wowDepth",     label: "Wow Depth",  min: "0",   max: "1",     step: "0.01", shown: "0.3" },
    { group: "Wobble",     id: "flutterRate",  label: "Flut Rate",  min: "5",   max: "50",    step: "0.1",  shown: "15" },
    { group: "Wobble",     id: "flutterDepth", label: "Flut Depth", min: "0",   max: "1",     step: "0.01", shown: "0.15" },
    { group: "Texture",    id: "noise",        label: "Noise",      min: "0",   max: "1",     step: "0.01", shown: "0.2" },
    { group: "Texture",    id: "tone",         label: "Tone",       min: "400", max: "20000", step: "10",   shown: "8000" },
];

const session = useServerAndBrowser();
let page;

// Opens the page, answers its status request and every value request with the initial values.
beforeEach (async () =>
{
    page = await openPage (session.browser, session.server.url + "/");
    await waitForSentMessages (page, "req_status", 1);
    await deliver (page, statusMessage (session.manifest));
    await waitForSentMessages (page, "req_param_value", 8);

    for (const [id, value] of Object.entries (initialValues))
        await deliverParameterValue (page, id, Math.fround (value));

    await clearSentMessages (page);
});

afterEach (async () =>
{
    assert.deepEqual (page.errors, []);
    await page.close();
});

// A knob draws its state at the next animation frame: this reads it after that frame.
function knobState (id)
{
    return page.evaluate (async (id) =>
    {
        await new Promise ((resolve) => requestAnimationFrame (resolve));
        const knob = document.querySelector ("murk-view").shadowRoot.getElementById (id);
        const shadow = knob.shadowRoot;
        return { value: knob.value, shown: shadow.getElementById ("val").textContent, arc: shadow.getElementById ("arc").getAttribute ("d"),
                 pointer: [Number (shadow.getElementById ("pointer").getAttribute ("cx")), Number (shadow.getElementById ("pointer").getAttribute ("cy"))] };
    }, id);
}

async function knobCentre (id)
{
    const box = await page.locator (`murk-view rotary-knob#${id} #knob`).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses on the knob, moves the pointer by each vertical offset (from the press) in turn, releases.
async function drag (id, offsets, { release = true } = {})
{
    const { x, y } = await knobCentre (id);
    await page.mouse.move (x, y);
    await page.mouse.down();

    for (const offset of offsets)
        await page.mouse.move (x, y + offset);

    if (release)
        await page.mouse.up();
}

const sentValues = async () => (await sentMessages (page)).filter ((m) => m.type === "send_value");

describe ("the panel", () =>
{
    test ("shows three groups of knobs with their labels, ranges, steps and the patch's values", async () =>
    {
        const layout = await page.evaluate (async () =>
        {
            await new Promise ((resolve) => requestAnimationFrame (resolve));
            const root = document.querySelector ("murk-view").shadowRoot;
            return {
                heading: root.querySelector ("h1").textContent,
                groups: [...root.querySelectorAll (".panel > .group")].map ((group) => ({
                    title: group.querySelector (".group-title").textContent,
                    singleColumn: group.classList.contains ("single-col"),
                    knobs: [...group.querySelectorAll (".knobs-row > rotary-knob")].map ((knob) => ({
                        group: group.querySelector (".group-title").textContent, id: knob.id,
                        label: knob.shadowRoot.getElementById ("label").textContent,
                        min: knob.getAttribute ("min"), max: knob.getAttribute ("max"), step: knob.getAttribute ("step"),
                        shown: knob.shadowRoot.getElementById ("val").textContent,
                        hasValueAttribute: knob.hasAttribute ("value") }))
                }))
            };
        });

        assert.equal (layout.heading, "Murk TAPE EMULATION");
        assert.deepEqual (layout.groups.map ((g) => [g.title, g.singleColumn]),
                          [["Saturation", true], ["Wobble", false], ["Texture", true]]);

        const knobs = layout.groups.flatMap ((g) => g.knobs);
        assert.deepEqual (knobs.map (({ hasValueAttribute, ...knob }) => knob), expectedKnobs);
        assert.ok (knobs.every ((knob) => knob.hasValueAttribute), "the patch's values arrive as the knobs' value attribute");
    });

    test ("asks for every value once, in document order, after the status", async () =>
    {
        const fresh = await openPage (session.browser, session.server.url + "/");
        await waitForSentMessages (fresh, "req_status", 1);
        assert.equal (await fresh.evaluate (() => document.querySelector ("murk-view")), null);

        await deliver (fresh, statusMessage (session.manifest));
        await waitForSentMessages (fresh, "req_param_value", 8);

        assert.deepEqual (await sentMessages (fresh),
                          [{ type: "req_status" }, ...expectedKnobs.map ((k) => ({ type: "req_param_value", id: k.id }))]);

        // Until its value arrives a knob holds 0, even outside its range.
        const toneShown = await fresh.evaluate (async () =>
        {
            await new Promise ((resolve) => requestAnimationFrame (resolve));
            return document.querySelector ("murk-view").shadowRoot.getElementById ("tone").shadowRoot.getElementById ("val").textContent;
        });
        assert.equal (toneShown, "0");
        await fresh.close();
    });

    test ("shows each received value clamped, snapped and rounded", async () =>
    {
        const cases = [
            ["wowDepth", 0.30000001192092896, 0.3, "0.3"],
            ["drive", 30, 24, "24"],
            ["drive", -3, 0, "0"],
            ["outGain", -12.34, -12.3, "-12.3"],
            ["tone", 1234.5, 1230, "1230"],
            ["tone", 12345, 12350, "12350"],
        ];

        for (const [id, received, value, shown] of cases)
        {
            await deliverParameterValue (page, id, received);
            const state = await knobState (id);
            assert.deepEqual ([state.value, state.shown], [value, shown], `${id} received ${received}`);
        }

        assert.deepEqual (await sentValues(), [], "received values are never sent back");
    });

    test ("the arc spans nothing at the minimum, 135 degrees at the middle and 270 at the maximum", async () =>
    {
        const start = [50 + 45 * Math.cos (-225 * Math.PI / 180), 50 + 45 * Math.sin (-225 * Math.PI / 180)];
        const cases = [
            { value: 0,  end: start,                                flag: "0", pointer: [25.25, 74.75] },
            { value: 12, end: [50, 5],                              flag: "0", pointer: [50, 15] },
            { value: 24, end: [100 - start[0], start[1]],           flag: "1", pointer: [74.75, 74.75] },
        ];

        for (const { value, end, flag, pointer } of cases)
        {
            await deliverParameterValue (page, "drive", value);
            const state = await knobState ("drive");
            const words = state.arc.split (" ");

            assert.equal (words.length, 11, state.arc);
            assert.deepEqual ([words[0], words[3], words[4], words[5], words[6], words[7], words[8]], ["M", "A", "45", "45", "0", flag, "0"], state.arc);

            const numbers = words.filter ((_, i) => [1, 2, 9, 10].includes (i)).map (Number);
            const expected = [...end, ...start];
            numbers.forEach ((n, i) => assert.ok (Math.abs (n - expected[i]) < 1e-9, `${state.arc}: ${n} vs ${expected[i]}`));
            state.pointer.forEach ((n, i) => assert.ok (Math.abs (n - pointer[i]) < 0.01, `pointer ${state.pointer}`));
        }
    });

    test ("looks finished at 715 × 400", async () =>
    {
        const box = await page.locator ("murk-view").boundingBox();
        assert.deepEqual (box, { x: 0, y: 0, width: 715, height: 400 });

        // Every knob sits fully inside its group, and the groups inside the panel.
        const overflows = await page.evaluate (() =>
        {
            const root = document.querySelector ("murk-view").shadowRoot;
            const inside = (inner, outer) => inner.left >= outer.left && inner.right <= outer.right
                                          && inner.top >= outer.top && inner.bottom <= outer.bottom;
            const view = document.querySelector ("murk-view").getBoundingClientRect();

            return [...root.querySelectorAll (".group")].flatMap ((group) =>
            {
                const groupBox = group.getBoundingClientRect();
                const problems = inside (groupBox, view) ? [] : [group.querySelector (".group-title").textContent];
                return problems.concat ([...group.querySelectorAll ("rotary-knob")]
                                          .filter ((knob) => ! inside (knob.getBoundingClientRect(), groupBox)).map ((knob) => knob.id));
            });
        });

        assert.deepEqual (overflows, []);
        await saveScreenshot (page, "murk-page-715x400.png");
    });
});

describe ("dragging a knob", () =>
{
    test ("200 px upwards sweeps the whole range, and travel beyond either end stays at that end", async () =>
    {
        await deliverParameterValue (page, "drive", 0);

        await drag ("drive", [-50, -100, -200, -260], { release: false });
        assert.equal ((await knobState ("drive")).value, 24);
        assert.deepEqual ((await sentValues()).map ((m) => m.value), [6, 12, 24]);

        await page.mouse.up();
        await clearSentMessages (page);

        await drag ("drive", [100, 200, 250, 300]);
        assert.deepEqual ((await sentValues()).map ((m) => m.value), [12, 0], "nothing is sent once the value rests at the minimum");
        assert.equal ((await knobState ("drive")).value, 0);
    });

    test ("one pixel moves Drive by one step of 0.1 and Tone by 100", async () =>
    {
        await drag ("drive", [-1]);
        await drag ("tone", [-1, -2, -3, 0]);

        assert.deepEqual (await sentValues(), [
            { type: "send_value", id: "drive", value: 6.1 },
            { type: "send_value", id: "tone", value: 8100 },
            { type: "send_value", id: "tone", value: 8200 },
            { type: "send_value", id: "tone", value: 8290 },
            { type: "send_value", id: "tone", value: 8000 },
        ]);

        const tone = await knobState ("tone");
        assert.deepEqual ([tone.value, tone.shown], [8000, "8000"]);
    });

    test ("sends one message per change and nothing on release", async () =>
    {
        await drag ("outGain", [-2, -4, -4, -6], { release: false });
        const beforeRelease = await sentMessages (page);
        await page.mouse.up();
        await page.mouse.move (10, 10);

        // 2 px on Out Gain add 0.3; the repeated position changes nothing and sends nothing.
        assert.deepEqual (beforeRelease.map ((m) => m.value), [0.3, 0.6, 0.9]);
        assert.deepEqual (await sentMessages (page), beforeRelease, "releasing and moving afterwards send nothing");
    });

    test ("ignores the patch's values until the release", async () =>
    {
        await drag ("drive", [-1], { release: false });
        await deliverParameterValue (page, "drive", 12);
        assert.equal ((await knobState ("drive")).value, 6.1);

        await page.mouse.up();
        assert.equal ((await knobState ("drive")).value, 6.1, "a value that arrived during the drag is not replayed");

        await deliverParameterValue (page, "drive", 12);
        assert.equal ((await knobState ("drive")).value, 12);
        assert.deepEqual ((await sentValues()).map ((m) => m.value), [6.1], "values from the patch are not sent back");
    });
});

describe ("drawing a knob", () =>
{
    // Changes `id` with each of `values` in one go (within one frame) in the way given, and reports
    // the knob's value and drawing right after, the "input" events, and what the next two frames
    // drew: how many times the arc was written and the final arc and text.
    function changeWithinOneFrame (id, values, way)
    {
        return page.evaluate (async ([id, values, way]) =>
        {
            const knob = document.querySelector ("murk-view").shadowRoot.getElementById (id);
            const arc = knob.shadowRoot.getElementById ("arc");
            const arcBefore = arc.getAttribute ("d");
            const inputs = [];
            knob.addEventListener ("input", (e) => inputs.push (e.detail));

            let arcWrites = 0;
            const observer = new MutationObserver ((records) => { arcWrites += records.filter ((r) => r.target === arc).length; });
            observer.observe (knob.shadowRoot, { attributes: true, subtree: true });

            for (const value of values)
            {
                if (way === "param_value")
                    window.cmaj_deliverMessageFromServer ({ type: "param_value", message: { endpointID: id, value } });
                else
                    knob.value = value;
            }

            const atOnce = { value: knob.value, arcUnchanged: arc.getAttribute ("d") === arcBefore };

            for (let frame = 0; frame < 2; ++frame)
                await new Promise ((resolve) => requestAnimationFrame (resolve));

            await Promise.resolve();   // the observer's records
            observer.disconnect();
            return { ...atOnce, inputs, arcWrites, arc: arc.getAttribute ("d"), shown: knob.shadowRoot.getElementById ("val").textContent };
        }, [id, values, way]);
    }

    test ("many changes within one frame draw once, the last of them, while value and events follow each change", async () =>
    {
        const drive = Array.from ({ length: 50 }, (_, i) => i * 0.4);   // up to 19.6
        const tone = Array.from ({ length: 50 }, (_, i) => 20000 - i * 333.3);

        for (const way of ["param_value", "property"])
        {
            for (const [id, values, last] of [["drive", drive, 19.6], ["tone", tone, 3670]])
            {
                // The drawing of the last value alone, from another value.
                await deliverParameterValue (page, id, last);
                const alone = await knobState (id);
                await deliverParameterValue (page, id, values[0]);
                await knobState (id);

                const result = await changeWithinOneFrame (id, values.slice (1), way);
                const what = `${way} on ${id}`;

                assert.equal (result.value, last, what);
                assert.ok (result.arcUnchanged, `${what}: nothing is drawn before the frame`);
                assert.equal (result.arcWrites, 1, what);
                assert.deepEqual ([result.arc, result.shown], [alone.arc, alone.shown], what);
                assert.equal (result.inputs.length, way === "property" ? values.length - 1 : 0, what);
            }
        }

        const sent = await sentValues();
        assert.equal (sent.length, 2 * (drive.length - 1), "each written value is sent, received ones are not");
        assert.deepEqual (sent.at (-1), { type: "send_value", id: "tone", value: 3670 });
    });

    test ("a knob taken out of the page before its frame draws its latest value when it is back", async () =>
    {
        const shown = await page.evaluate (async () =>
        {
            const knob = document.querySelector ("murk-view").shadowRoot.getElementById ("noise");
            const parent = knob.parentNode, next = knob.nextSibling;
            const nextFrame = () => new Promise ((resolve) => requestAnimationFrame (resolve));
            const text = () => knob.shadowRoot.getElementById ("val").textContent;

            knob.setAttribute ("value", 0.9);
            knob.remove();
            await nextFrame();
            parent.insertBefore (knob, next);
            await nextFrame();
            const afterReturn = text();

            knob.setAttribute ("value", 0.75);
            await nextFrame();
            return [afterReturn, text()];
        });

        assert.deepEqual (shown, ["0.9", "0.75"]);
    });
});

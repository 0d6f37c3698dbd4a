// The view shown for a patch whose manifest names no view of its own: the patch's name and
// description, one control per parameter and, for a patch with a MIDI input, a piano keyboard.
// Its controls come from the program details of the status message (see cmaj-patch-connection.js).

import { createLabelledControl, isParameterEndpoint } from "./cmaj-parameter-controls.js";
import { PianoKeyboard } from "./cmaj-piano-keyboard.js";

const logoURL = new URL ("./assets/cmajor-logo.svg", import.meta.url).href;

const viewStyle = `
    :host { display: block; box-sizing: border-box; width: 100%; height: 100%; overflow: auto;
            padding: 12px 16px; background: #1c1e21; color: #ddd; font: 13px 'Helvetica Neue', Arial, sans-serif; }
    header { display: flex; align-items: center; gap: 12px; border-bottom: 1px solid #333; padding-bottom: 8px; }
    header img { width: 36px; height: 36px; }
    .name { font-size: 18px; letter-spacing: 1px; color: #eee; }
    .description { color: #888; font-size: 12px; }
    .controls { display: flex; flex-wrap: wrap; align-items: flex-start; margin: 10px 0; }
    .empty { color: #777; margin: 16px 0; }
    cmaj-piano-keyboard { margin-top: 6px; }
`;

export class GenericPatchView extends HTMLElement
{
    constructor (patchConnection, status)
    {
        super();
        this.patchConnection = patchConnection;

        const manifest = status?.manifest ?? {};
        const inputs = Array.isArray (status?.details?.inputs) ? status.details.inputs : [];

        const shadow = this.attachShadow ({ mode: "open" });
        shadow.innerHTML = `<style>${viewStyle}</style>
            <header><img alt=""><div><div class="name"></div><div class="description"></div></div></header>
            <div class="controls"></div>`;

        shadow.querySelector ("img").src = logoURL;
        shadow.querySelector (".name").textContent = typeof manifest.name === "string" ? manifest.name : "";
        shadow.querySelector (".description").textContent = typeof manifest.description === "string" ? manifest.description : "";

        const controls = shadow.querySelector (".controls");
        const parameters = inputs.filter (isParameterEndpoint);

        for (const endpoint of parameters)
            controls.append (createLabelledControl (patchConnection, endpoint));

        if (parameters.length === 0)
        {
            const empty = document.createElement ("div");
            empty.className = "empty";
            empty.textContent = "This patch has no parameters";
            controls.replaceWith (empty);
        }

        const midiInput = inputs.find ((endpoint) => endpoint?.purpose === "midi in");

        if (midiInput)
        {
            this.keyboard = new PianoKeyboard();
            this.keyboard.attachToPatchConnection (patchConnection, midiInput.endpointID);
            shadow.append (this.keyboard);
        }
    }
}

customElements.define ("cmaj-generic-patch-view", GenericPatchView);

export default function createGenericPatchView (patchConnection, status)
{
    return new GenericPatchView (patchConnection, status);
}

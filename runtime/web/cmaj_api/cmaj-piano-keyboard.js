// An on-screen piano keyboard element, <cmaj-piano-keyboard>, that plays notes into a patch's
// MIDI input. Attributes: "root-note" (lowest note, default 36) and "note-count" (default 49).
// Press a key to send a note-on, release it (or drag to another key) to send its note-off.

import * as midi from "./cmaj-midi-helpers.js";

const whiteKeyWidth = 20;
const blackKeyWidth = 13;
const defaultVelocity = 100;

const keyboardStyle = `
    :host { display: block; position: relative; height: 80px; overflow: hidden; user-select: none;
            -webkit-user-select: none; background: #111; }
    .key { position: absolute; top: 0; box-sizing: border-box; border-radius: 0 0 3px 3px; }
    .white { height: 100%; background: #f4f4f4; border: 1px solid #333; z-index: 1; }
    .black { height: 60%; background: #222; border: 1px solid #000; z-index: 2; }
    .white.down { background: #9fd4ff; }
    .black.down { background: #3d8fd1; }
    .label { position: absolute; bottom: 3px; width: 100%; text-align: center; font: 8px sans-serif; color: #888; }
`;

export class PianoKeyboard extends HTMLElement
{
    static get observedAttributes()     { return ["root-note", "note-count"]; }

    constructor()
    {
        super();
        this.attachShadow ({ mode: "open" });
        this.heldNote = undefined;
        this.noteListeners = [];
        this.onMouseUp = () => this.releaseHeldNote();
    }

    get rootNote()      { return this.readNumberAttribute ("root-note", 36, 0, 127); }
    get noteCount()     { return this.readNumberAttribute ("note-count", 49, 1, 128 - this.rootNote); }

    readNumberAttribute (name, fallback, min, max)
    {
        const value = parseInt (this.getAttribute (name), 10);
        return Number.isFinite (value) ? Math.min (Math.max (value, min), max) : Math.min (fallback, max);
    }

    connectedCallback()
    {
        this.render();
        window.addEventListener ("mouseup", this.onMouseUp);
    }

    disconnectedCallback()
    {
        this.releaseHeldNote();
        window.removeEventListener ("mouseup", this.onMouseUp);
    }

    attributeChangedCallback()
    {
        if (this.isConnected)
            this.render();
    }

    // Sends every note-on and note-off to the patch's MIDI input endpoint.
    attachToPatchConnection (patchConnection, midiInputEndpointID)
    {
        this.detachPatchConnection();
        this.patchConnectionListener = (message) => patchConnection.sendMIDIInputEvent (midiInputEndpointID, message);
        this.addNoteListener (this.patchConnectionListener);
    }

    detachPatchConnection()
    {
        if (this.patchConnectionListener)
            this.removeNoteListener (this.patchConnectionListener);

        this.patchConnectionListener = undefined;
    }

    // The listener is called with each short MIDI message that the keyboard plays.
    addNoteListener (listener)      { this.noteListeners.push (listener); }
    removeNoteListener (listener)   { this.noteListeners = this.noteListeners.filter ((l) => l !== listener); }

    sendMessage (message)
    {
        for (const listener of [...this.noteListeners])
            listener (message);
    }

    pressNote (note)
    {
        if (this.heldNote === note)
            return;

        this.releaseHeldNote();
        this.heldNote = note;
        this.keyElements.get (note)?.classList.add ("down");
        this.sendMessage (midi.createNoteOn (0, note, defaultVelocity));
    }

    releaseHeldNote()
    {
        if (this.heldNote === undefined)
            return;

        const note = this.heldNote;
        this.heldNote = undefined;
        this.keyElements?.get (note)?.classList.remove ("down");
        this.sendMessage (midi.createNoteOff (0, note));
    }

    render()
    {
        this.releaseHeldNote();
        this.shadowRoot.innerHTML = `<style>${keyboardStyle}</style>`;
        this.keyElements = new Map();

        let whiteIndex = 0;

        for (let note = this.rootNote; note < this.rootNote + this.noteCount; ++note)
        {
            const key = document.createElement ("div");
            const black = midi.isBlackKey (note);
            key.className = "key " + (black ? "black" : "white");
            key.dataset.note = String (note);

            if (black)
            {
                key.style.left = (whiteIndex * whiteKeyWidth - blackKeyWidth / 2) + "px";
                key.style.width = blackKeyWidth + "px";
            }
            else
            {
                key.style.left = (whiteIndex * whiteKeyWidth) + "px";
                key.style.width = whiteKeyWidth + "px";
                ++whiteIndex;

                if (note % 12 === 0)
                {
                    const label = document.createElement ("div");
                    label.className = "label";
                    label.textContent = midi.getNoteNameWithOctave (note);
                    key.append (label);
                }
            }

            key.addEventListener ("mousedown", (e) => { e.preventDefault(); this.pressNote (note); });
            key.addEventListener ("mouseenter", (e) => { if (e.buttons & 1 && this.heldNote !== undefined) this.pressNote (note); });

            this.keyElements.set (note, key);
            this.shadowRoot.append (key);
        }

        this.style.width = (whiteIndex * whiteKeyWidth) + "px";
    }
}

customElements.define ("cmaj-piano-keyboard", PianoKeyboard);

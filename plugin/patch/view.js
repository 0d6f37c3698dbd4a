// Murk's editor page: a panel of eight rotary knobs, one per parameter, in three groups.
// The host's bootstrap page imports this module and calls its default export with the patch connection.

const knobTemplate = document.createElement ("template");

knobTemplate.innerHTML = `
<style>
    :host {
        display: inline-block;
        width: 80px;
        height: 100px;
        user-select: none;
        -webkit-user-select: none;
        font-family: 'Helvetica Neue', Arial, sans-serif;
        --knob-color: #e0e0e0;
        --accent-color: #ff9800;
        --track-color: #444;
    }

    /* Contained, so that a new value text lays out and repaints the knob alone: otherwise the
       browser lays out the groups around it again and repaints their blurred shadows, which costs
       more than the knob itself. The container's size is its host's, so nothing moves. */
    .knob-container {
        contain: size layout;
        display: flex;
        flex-direction: column;
        align-items: center;
        width: 100%;
        height: 100%;
    }

    .knob-wrapper {
        position: relative;
        width: 60px;
        height: 60px;
        cursor: ns-resize;
    }

    svg {
        width: 100%;
        height: 100%;
        pointer-events: none;
    }

    .track {
        fill: none;
        stroke: var(--track-color);
        stroke-width: 6;
        stroke-linecap: round;
    }

    .value-arc {
        fill: none;
        stroke: var(--accent-color);
        stroke-width: 6;
        stroke-linecap: round;
    }

    .pointer {
        fill: var(--knob-color);
        stroke: none;
    }

    .label {
        margin-top: 8px;
        font-size: 12px;
        color: #aaa;
        text-transform: uppercase;
        letter-spacing: 1px;
        text-align: center;
        white-space: nowrap;
    }

    .value-display {
        margin-top: 2px;
        font-size: 11px;
        color: var(--accent-color);
        font-family: monospace;
    }
</style>

<div class="knob-container">
    <div class="knob-wrapper" id="knob">
        <svg viewBox="0 0 100 100">
            <path class="track" d="M 20 80 A 45 45 0 1 1 80 80"></path>
            <path class="value-arc" id="arc" d=""></path>
            <circle class="pointer" id="pointer" cx="50" cy="50" r="4"></circle>
        </svg>
    </div>
    <div class="label" id="label">Label</div>
    <div class="value-display" id="val">0.00</div>
</div>
`;

// Vertical travel, in CSS pixels, that sweeps a knob over its whole range.
const dragPixelsForFullRange = 200;

// The knob's sweep: 270 degrees, starting at -135 (measured clockwise from twelve o'clock).
const startAngle = -135;
const sweepAngle = 270;

function pointOnCircle (radius, angleInDegrees)
{
    const radians = (angleInDegrees - 90) * Math.PI / 180;
    return [50 + radius * Math.cos (radians), 50 + radius * Math.sin (radians)];
}

// Where every value arc ends: the start of the sweep.
const [arcEndX, arcEndY] = pointOnCircle (45, startAngle);

class RotaryKnob extends HTMLElement
{
    static get observedAttributes()
    {
        return ["min", "max", "step", "value", "label", "id"];
    }

    constructor()
    {
        super();

        this._min = 0;
        this._max = 100;
        this._step = 1;
        this._value = 0;

        this.isDragging = false;
        this.startDragY = 0;
        this.startValue = 0;

        const shadow = this.attachShadow ({ mode: "open" });
        shadow.appendChild (knobTemplate.content.cloneNode (true));

        this.knob = shadow.getElementById ("knob");
        this.arc = shadow.getElementById ("arc");
        this.pointer = shadow.getElementById ("pointer");
        this.labelElement = shadow.getElementById ("label");
        this.valueText = shadow.getElementById ("val").firstChild;

        // The animation frame that will draw the knob, or 0 when none is pending.
        this.pendingRender = 0;

        this.onMouseDown = this.onMouseDown.bind (this);
        this.onMouseMove = this.onMouseMove.bind (this);
        this.onMouseUp = this.onMouseUp.bind (this);
    }

    connectedCallback()
    {
        this.knob.addEventListener ("mousedown", this.onMouseDown);
        this.scheduleRender();
    }

    disconnectedCallback()
    {
        this.knob.removeEventListener ("mousedown", this.onMouseDown);
        this.stopDragging();
        cancelAnimationFrame (this.pendingRender);
        this.pendingRender = 0;
    }

    attributeChangedCallback (name, oldValue, newValue)
    {
        switch (name)
        {
            case "min":   this._min  = parseFloat (newValue); break;
            case "max":   this._max  = parseFloat (newValue); break;
            case "step":  this._step = parseFloat (newValue); break;
            case "label": this.labelElement.textContent = newValue; break;
            case "id":    break;

            case "value":
                // The user's drag wins over values arriving from the patch.
                if (! this.isDragging)
                    this.updateValue (parseFloat (newValue), false);

                return;
        }

        this.scheduleRender();
    }

    get value()         { return this._value; }
    set value (v)       { this.updateValue (v, true); }

    // Clamps to the range, snaps to the step grid (counted from 0) and rounds to two decimals.
    // Only a real change is stored, drawn and, when asked, announced with an "input" event.
    updateValue (v, dispatchInputEvent)
    {
        if (! Number.isFinite (v))
            return;

        let newValue = Math.min (Math.max (v, this._min), this._max);

        if (this._step > 0)
            newValue = Math.round (newValue / this._step) * this._step;

        newValue = parseFloat (newValue.toFixed (2));

        if (newValue === this._value)
            return;

        this._value = newValue;
        this.scheduleRender();

        if (dispatchInputEvent)
            this.dispatchEvent (new CustomEvent ("input", { detail: newValue }));
    }

    onMouseDown (e)
    {
        this.isDragging = true;
        this.startDragY = e.clientY;
        this.startValue = this._value;

        window.addEventListener ("mousemove", this.onMouseMove);
        window.addEventListener ("mouseup", this.onMouseUp);
        e.preventDefault();
    }

    onMouseMove (e)
    {
        if (! this.isDragging)
            return;

        const upwardTravel = this.startDragY - e.clientY;
        const range = this._max - this._min;
        this.updateValue (this.startValue + (upwardTravel / dragPixelsForFullRange) * range, true);
    }

    onMouseUp()
    {
        this.stopDragging();
    }

    stopDragging()
    {
        this.isDragging = false;
        window.removeEventListener ("mousemove", this.onMouseMove);
        window.removeEventListener ("mouseup", this.onMouseUp);
    }

    // The value, range and label take effect at once; the drawing waits for the next animation
    // frame, so that any number of changes within one frame (a host automating the parameter
    // faster than the screen refreshes) cost one drawing, of the latest state.
    scheduleRender()
    {
        if (this.pendingRender === 0 && this.isConnected)
            this.pendingRender = requestAnimationFrame (() => { this.pendingRender = 0; this.render(); });
    }

    render()
    {
        const range = this._max - this._min;
        const norm = (this._value - this._min) / (range === 0 ? 1 : range);
        const angle = startAngle + norm * sweepAngle;

        // The arc runs from the current angle back to the start of the sweep.
        const [x, y] = pointOnCircle (45, angle);
        const largeArcFlag = angle - startAngle <= 180 ? "0" : "1";
        this.arc.setAttribute ("d", ["M", x, y, "A", 45, 45, 0, largeArcFlag, 0, arcEndX, arcEndY].join (" "));

        const [pointerX, pointerY] = pointOnCircle (35, angle);
        this.pointer.setAttribute ("cx", pointerX);
        this.pointer.setAttribute ("cy", pointerY);

        // The text changes in place; the node stays.
        const text = String (this._value);

        if (this.valueText.data !== text)
            this.valueText.data = text;
    }
}

customElements.define ("rotary-knob", RotaryKnob);

const panelTemplate = `
<style>
    :host {
        display: block;
        background: linear-gradient(135deg, #1a1a1a 0%, #0d0d0d 100%);
        color: #eee;
        font-family: 'Helvetica Neue', Arial, sans-serif;
        width: 100%;
        height: 100%;
        box-sizing: border-box;
        padding: 20px;
        overflow: hidden;
    }

    h1 {
        margin: 0 0 20px 0;
        font-size: 24px;
        letter-spacing: 4px;
        color: #666;
        text-shadow: 0 1px 1px #000;
        border-bottom: 1px solid #333;
        padding-bottom: 10px;
        text-transform: uppercase;
        text-align: center;
    }

    h1 span {
        font-size: 12px;
        color: #444;
        vertical-align: middle;
    }

    .panel {
        display: flex;
        flex-direction: row;
        justify-content: center;
        gap: 30px;
        height: calc(100% - 70px);
        align-items: stretch;
    }

    .group {
        background: #252525;
        border-radius: 8px;
        padding: 15px;
        box-shadow: inset 0 0 10px rgba(0,0,0,0.5), 0 2px 4px rgba(0,0,0,0.3);
        border: 1px solid #333;
        display: flex;
        flex-direction: column;
        align-items: center;
        flex: 1;
        max-width: 200px;
    }

    .group-title {
        font-size: 11px;
        color: #888;
        text-transform: uppercase;
        letter-spacing: 2px;
        margin-bottom: 15px;
        width: 100%;
        text-align: center;
        border-bottom: 1px solid #333;
        padding-bottom: 5px;
    }

    .knobs-row {
        display: grid;
        grid-template-columns: 1fr 1fr;
        gap: 10px;
    }

    .single-col .knobs-row {
        grid-template-columns: 1fr;
    }
</style>

<h1>Murk <span>TAPE EMULATION</span></h1>

<div class="panel">
    <div class="group single-col">
        <div class="group-title">Saturation</div>
        <div class="knobs-row">
            <rotary-knob id="drive" label="Drive" min="0" max="24" step="0.1"></rotary-knob>
            <rotary-knob id="outGain" label="Output" min="-24" max="6" step="0.1"></rotary-knob>
        </div>
    </div>

    <div class="group">
        <div class="group-title">Wobble</div>
        <div class="knobs-row">
            <rotary-knob id="wowRate" label="Wow Rate" min="0.1" max="5" step="0.1"></rotary-knob>
            <rotary-knob id="wowDepth" label="Wow Depth" min="0" max="1" step="0.01"></rotary-knob>
            <rotary-knob id="flutterRate" label="Flut Rate" min="5" max="50" step="0.1"></rotary-knob>
            <rotary-knob id="flutterDepth" label="Flut Depth" min="0" max="1" step="0.01"></rotary-knob>
        </div>
    </div>

    <div class="group single-col">
        <div class="group-title">Texture</div>
        <div class="knobs-row">
            <rotary-knob id="noise" label="Noise" min="0" max="1" step="0.01"></rotary-knob>
            <rotary-knob id="tone" label="Tone" min="400" max="20000" step="10"></rotary-knob>
        </div>
    </div>
</div>
`;

class MurkView extends HTMLElement
{
    constructor (patchConnection)
    {
        super();

        this.patchConnection = patchConnection;
        this.connections = [];
        this.attachShadow ({ mode: "open" }).innerHTML = panelTemplate;
    }

    // Each knob sends its drags to the patch, follows the patch's value and asks for it once.
    connectedCallback()
    {
        for (const knob of this.shadowRoot.querySelectorAll ("rotary-knob"))
        {
            const endpointID = knob.id;
            const onInput = (e) => this.patchConnection.sendEventOrValue (endpointID, e.detail);
            const onParameterValue = (value) => knob.setAttribute ("value", value);

            knob.addEventListener ("input", onInput);
            this.patchConnection.addParameterListener (endpointID, onParameterValue);
            this.connections.push ({ knob, endpointID, onInput, onParameterValue });

            this.patchConnection.requestParameterValue (endpointID);
        }
    }

    disconnectedCallback()
    {
        for (const { knob, endpointID, onInput, onParameterValue } of this.connections)
        {
            knob.removeEventListener ("input", onInput);
            this.patchConnection.removeParameterListener (endpointID, onParameterValue);
        }

        this.connections = [];
    }
}

customElements.define ("murk-view", MurkView);

export default function createPatchView (patchConnection)
{
    return new MurkView (patchConnection);
}

// Controls for patch parameters, built from an endpoint's description in the program details:
// { "endpointID": ..., "purpose": "parameter", "annotation": { "name", "min", "max", "init",
//   "step", "unit", "text" ("Off|Slow|Fast" for a list of choices), "boolean" } }.
// Each control follows the parameter through its PatchConnection and sends the user's changes.

//==================================================================================================
// Reading an endpoint's annotation

export function getParameterName (endpointInfo)
{
    const name = endpointInfo?.annotation?.name;
    return typeof name === "string" && name.length > 0 ? name : String (endpointInfo?.endpointID ?? "");
}

// The list of choices of a "text" annotation such as "Low|Mid|High", or an empty list.
export function getOptionNames (annotation)
{
    const text = annotation?.text;

    if (typeof text !== "string" || ! text.includes ("|"))
        return [];

    return text.split ("|");
}

export function isBooleanParameter (annotation)
{
    return annotation?.boolean === true;
}

// Range, initial value and step of a parameter, with the defaults that a patch may leave out.
export function getParameterRange (annotation)
{
    const number = (v, fallback) => (typeof v === "number" && Number.isFinite (v)) ? v : fallback;
    const options = getOptionNames (annotation);

    if (isBooleanParameter (annotation))
        return { min: 0, max: 1, init: number (annotation?.init, 0) > 0.5 ? 1 : 0, step: 1 };

    const defaultMax = options.length > 1 ? options.length - 1 : 1;
    const min = number (annotation?.min, 0);
    const max = Math.max (min, number (annotation?.max, defaultMax));
    const defaultStep = options.length > 1 ? (max - min) / (options.length - 1) : 0;
    const step = Math.max (0, number (annotation?.step, defaultStep));
    const init = clamp (number (annotation?.init, min), min, max);

    return { min, max, init, step };
}

export function clamp (value, min, max)
{
    return Math.min (Math.max (value, min), max);
}

export function snapToStep (value, range)
{
    const clamped = clamp (value, range.min, range.max);

    if (range.step <= 0)
        return clamped;

    return clamp (range.min + Math.round ((clamped - range.min) / range.step) * range.step, range.min, range.max);
}

// The text shown for a value: the option's name for a list, "On" or "Off" for a switch, else the
// number with as many decimals as its step needs (two for a continuous one) and the unit.
export function formatParameterValue (annotation, value)
{
    if (typeof value !== "number" || ! Number.isFinite (value))
        return "-";

    const range = getParameterRange (annotation);
    const options = getOptionNames (annotation);

    if (isBooleanParameter (annotation))
        return value > 0.5 ? "On" : "Off";

    if (options.length > 1)
        return options[getOptionIndex (options, range, value)];

    const decimals = range.step > 0 ? Math.min (6, Math.max (0, -Math.floor (Math.log10 (range.step) + 1e-9))) : 2;
    const unit = typeof annotation?.unit === "string" && annotation.unit.length > 0 ? " " + annotation.unit : "";
    return value.toFixed (decimals) + unit;
}

function getOptionIndex (options, range, value)
{
    const span = range.max - range.min;
    const index = span > 0 ? Math.round ((value - range.min) / span * (options.length - 1)) : 0;
    return clamp (index, 0, options.length - 1);
}

function getOptionValue (options, range, index)
{
    return options.length > 1 ? range.min + index * (range.max - range.min) / (options.length - 1) : range.min;
}

//==================================================================================================
// The controls

const controlStyle = `
    :host { display: inline-block; user-select: none; -webkit-user-select: none;
            --control-accent: #4fb3ff; --control-track: #3a3a3a; --control-text: #ddd; }
    .knob { width: 56px; height: 56px; cursor: ns-resize; }
    .knob svg { width: 100%; height: 100%; pointer-events: none; }
    .knob .track { fill: none; stroke: var(--control-track); stroke-width: 8; stroke-linecap: round; }
    .knob .value { fill: none; stroke: var(--control-accent); stroke-width: 8; stroke-linecap: round; }
    .switch { width: 44px; height: 22px; border-radius: 11px; background: var(--control-track);
              position: relative; cursor: pointer; }
    .switch .thumb { position: absolute; top: 3px; left: 3px; width: 16px; height: 16px; border-radius: 8px;
                     background: var(--control-text); transition: left 0.1s; }
    .switch.on { background: var(--control-accent); }
    .switch.on .thumb { left: 25px; }
    select { background: #2a2a2a; color: var(--control-text); border: 1px solid #555;
             border-radius: 4px; padding: 2px 4px; font: inherit; }
`;

// The base of every control: holds the endpoint, listens for its values while attached and
// sends the user's changes.
export class ParameterControlBase extends HTMLElement
{
    constructor()
    {
        super();
        this.attachShadow ({ mode: "open" });
        this.currentValue = undefined;
        this.onParameterValue = (value) => this.receiveValue (value);
    }

    setEndpoint (patchConnection, endpointInfo)
    {
        this.detachFromConnection();
        this.patchConnection = patchConnection;
        this.endpointInfo = endpointInfo;
        this.annotation = endpointInfo?.annotation ?? {};
        this.range = getParameterRange (this.annotation);
        this.currentValue = this.range.init;
        this.createContent();
        this.valueChanged (this.currentValue);

        if (this.isConnected)
            this.attachToConnection();
    }

    get endpointID()    { return this.endpointInfo?.endpointID; }

    connectedCallback()     { this.attachToConnection(); }
    disconnectedCallback()  { this.detachFromConnection(); }

    attachToConnection()
    {
        if (! this.patchConnection || this.attached)
            return;

        this.attached = true;
        this.patchConnection.addParameterListener (this.endpointID, this.onParameterValue);
        this.patchConnection.requestParameterValue (this.endpointID);
    }

    detachFromConnection()
    {
        if (! this.attached)
            return;

        this.attached = false;
        this.patchConnection.removeParameterListener (this.endpointID, this.onParameterValue);
    }

    receiveValue (value)
    {
        if (typeof value !== "number" || ! Number.isFinite (value))
            return;

        this.currentValue = clamp (value, this.range.min, this.range.max);
        this.valueChanged (this.currentValue);
    }

    // Sends a new value chosen by the user; an unchanged value sends nothing.
    setValueFromUser (value)
    {
        const newValue = snapToStep (value, this.range);

        if (newValue === this.currentValue)
            return;

        this.currentValue = newValue;
        this.valueChanged (newValue);
        this.patchConnection?.sendEventOrValue (this.endpointID, newValue);
    }

    beginGesture()  { this.patchConnection?.sendParameterGestureStart (this.endpointID); }
    endGesture()    { this.patchConnection?.sendParameterGestureEnd (this.endpointID); }

    getValueText()  { return formatParameterValue (this.annotation, this.currentValue); }

    // Overridden by each control: build the shadow content, and show a new value.
    createContent() {}

    valueChanged (value)
    {
        this.dispatchEvent (new CustomEvent ("valuechange", { detail: value }));
    }
}

// A rotary dial: drag up or down; 200 px of travel cover the whole range.
export class Knob extends ParameterControlBase
{
    createContent()
    {
        this.shadowRoot.innerHTML = `<style>${controlStyle}</style>
            <div class="knob"><svg viewBox="0 0 100 100">
                <path class="track" d="${Knob.arcPath (-135, 135)}"></path>
                <path class="value" d=""></path>
            </svg></div>`;

        this.valueArc = this.shadowRoot.querySelector (".value");
        this.shadowRoot.querySelector (".knob").addEventListener ("mousedown", (e) => this.startDrag (e));
    }

    static pointAt (angle)
    {
        const radians = (angle - 90) * Math.PI / 180;
        return `${50 + 40 * Math.cos (radians)} ${50 + 40 * Math.sin (radians)}`;
    }

    static arcPath (fromAngle, toAngle)
    {
        const largeArc = toAngle - fromAngle > 180 ? 1 : 0;
        return `M ${Knob.pointAt (fromAngle)} A 40 40 0 ${largeArc} 1 ${Knob.pointAt (toAngle)}`;
    }

    valueChanged (value)
    {
        const span = this.range.max - this.range.min;
        const norm = span > 0 ? (value - this.range.min) / span : 0;
        this.valueArc?.setAttribute ("d", Knob.arcPath (-135, -135 + Math.max (norm * 270, 0.01)));
        super.valueChanged (value);
    }

    startDrag (e)
    {
        e.preventDefault();
        const startY = e.clientY;
        const startValue = this.currentValue;

        const onMove = (moveEvent) =>
            this.setValueFromUser (startValue + (startY - moveEvent.clientY) / 200 * (this.range.max - this.range.min));

        const onUp = () =>
        {
            window.removeEventListener ("mousemove", onMove);
            window.removeEventListener ("mouseup", onUp);
            this.endGesture();
        };

        this.beginGesture();
        window.addEventListener ("mousemove", onMove);
        window.addEventListener ("mouseup", onUp);
    }
}

// An on/off switch for a boolean parameter: a click toggles it.
export class Switch extends ParameterControlBase
{
    createContent()
    {
        this.shadowRoot.innerHTML = `<style>${controlStyle}</style><div class="switch"><div class="thumb"></div></div>`;
        this.switchElement = this.shadowRoot.querySelector (".switch");

        this.switchElement.addEventListener ("click", () =>
        {
            this.beginGesture();
            this.setValueFromUser (this.currentValue > 0.5 ? this.range.min : this.range.max);
            this.endGesture();
        });
    }

    valueChanged (value)
    {
        this.switchElement?.classList.toggle ("on", value > 0.5);
        super.valueChanged (value);
    }
}

// A list of named choices, from a "text" annotation such as "Low|Mid|High".
export class Options extends ParameterControlBase
{
    createContent()
    {
        this.options = getOptionNames (this.annotation);
        this.shadowRoot.innerHTML = `<style>${controlStyle}</style><select></select>`;
        this.select = this.shadowRoot.querySelector ("select");

        this.options.forEach ((name, index) =>
        {
            const option = document.createElement ("option");
            option.value = String (index);
            option.textContent = name;
            this.select.append (option);
        });

        this.select.addEventListener ("change", () =>
        {
            this.beginGesture();
            this.setValueFromUser (getOptionValue (this.options, this.range, Number (this.select.value)));
            this.endGesture();
        });
    }

    valueChanged (value)
    {
        if (this.select)
            this.select.value = String (getOptionIndex (this.options, this.range, value));

        super.valueChanged (value);
    }
}

// A control with the parameter's name above it and its value text below.
export class LabelledControlHolder extends HTMLElement
{
    constructor (control)
    {
        super();
        this.control = control;

        const shadow = this.attachShadow ({ mode: "open" });
        shadow.innerHTML = `<style>
                :host { display: inline-flex; flex-direction: column; align-items: center; width: 90px;
                        margin: 6px; font: 11px 'Helvetica Neue', Arial, sans-serif; color: #ddd; }
                .name { color: #aaa; text-align: center; white-space: nowrap; overflow: hidden;
                        text-overflow: ellipsis; max-width: 100%; }
                .slot { height: 60px; display: flex; align-items: center; justify-content: center; }
                .value { font-family: monospace; color: #8fcfff; }
            </style>
            <div class="name"></div><div class="slot"></div><div class="value"></div>`;

        shadow.querySelector (".name").textContent = getParameterName (control.endpointInfo);
        shadow.querySelector (".slot").append (control);

        const valueText = shadow.querySelector (".value");
        const showValue = () => { valueText.textContent = control.getValueText(); };
        control.addEventListener ("valuechange", showValue);
        showValue();
    }
}

customElements.define ("cmaj-knob-control", Knob);
customElements.define ("cmaj-switch-control", Switch);
customElements.define ("cmaj-options-control", Options);
customElements.define ("cmaj-labelled-control-holder", LabelledControlHolder);

// True for an input endpoint that a control can show.
export function isParameterEndpoint (endpointInfo)
{
    return endpointInfo?.purpose === "parameter"
        && (endpointInfo.endpointType === "event" || endpointInfo.endpointType === "value")
        && endpointInfo.annotation?.hidden !== true;
}

// The control that suits the parameter: a switch, a list of choices or a knob.
export function createControl (patchConnection, endpointInfo)
{
    const annotation = endpointInfo?.annotation;
    const control = isBooleanParameter (annotation) ? new Switch()
                  : getOptionNames (annotation).length > 1 ? new Options()
                  : new Knob();

    control.setEndpoint (patchConnection, endpointInfo);
    return control;
}

export function createLabelledControl (patchConnection, endpointInfo)
{
    return new LabelledControlHolder (createControl (patchConnection, endpointInfo));
}

/*
    PatchConnection: how a patch's web page talks to the patch running in the native program.

    ---------------------------------------------------------------------------------------------
    The page protocol
    ---------------------------------------------------------------------------------------------

    Transport
      Page to native: the native side installs one global function before any of the page's
      scripts run:

          window.cmaj_sendMessageToServer (messageText)

      It takes a single argument, the message as a JSON text (a string), and returns nothing.
      (On WebKitGTK it is a thin user script over a script message handler of the same name.)

      Native to page: the native side runs the script

          window.cmaj_deliverMessageFromServer (<message as a JSON object literal>)

      in the page; several messages at once (the parameter changes that the native side hands
      over together) come as one script that calls it with each in turn. A
      PatchConnection defines that function when it is constructed; a text argument is parsed
      as JSON. Messages that arrive before any connection exists, or that are
      not objects with a "type" text, are dropped.

      Every message is a JSON object with a "type" text. Deliveries are asynchronous both ways:
      an answer always arrives as a later, separate message.

    Page to native
      { "type": "req_status" }
            asks for a "status" message.
      { "type": "req_param_value", "id": ID }
            asks for a "param_value" message with the current value of endpoint ID.
      { "type": "send_value", "id": ID, "value": v }
            sends v to the input endpoint ID: a number for a parameter, or any JSON value for an
            event endpoint. Optional members: "rampFrames" (a number of frames over which a value
            may ramp; the native side uses -1 when it is absent) and "timeout" (milliseconds to
            wait for room in the patch's queue; 0 when absent). A MIDI message is sent as
            { "message": shortMIDICode } to a MIDI input endpoint (see cmaj-midi-helpers.js).
      { "type": "send_gesture_start", "id": ID }
      { "type": "send_gesture_end", "id": ID }
            bracket a user's continuous edit of parameter ID (for the host's undo and automation).

    Native to page
      { "type": "status", "message": { "text": T, "error": E, "manifest": M, "host": H,
                                        "details": D } }
            the patch's status: T the status text ("Loaded: Murk", or the build's error
            messages), E true when the status holds an error, M the patch manifest as loaded
            (an object, possibly empty when nothing loaded), H a short text naming the kind of
            program that hosts the patch ("VST3", "Standalone"). D is optional: the engine's program
            details ({ "inputs": [...], "outputs": [...] }, one object per endpoint with
            "endpointID", "endpointType", "dataType", "annotation", "purpose"), which the generic
            view uses to build its controls.
            Sent in answer to "req_status".
      { "type": "param_value", "message": { "endpointID": ID, "value": v } }
            the current value of parameter ID: in answer to "req_param_value", and whenever the
            parameter changes (from the page, the host's automation or a restored state).

    Status push
      Apart from the protocol, the native side may run the script

          window.setStatusMessage (<the status text as a JSON string literal>)

      e.g. window.setStatusMessage ("Loading: Murk.cmajorpatch"). The bootstrap page defines it
      and then shows that text in place of the patch view until the next "status" without an
      error. A push (or any script call) made before the page's module has run reaches nothing,
      which is why the page sends "req_status" itself once it is ready.

    Serving the page
      The page root ("/") is the bootstrap page, cmaj::web::createBootstrapPage (web/WebFiles.h)
      filled in with the manifest's default view. Every other path, less its leading "/" and "\",
      is a file of the patch (the view's "src" and what it imports) or, under "cmaj_api/", one of
      these runtime files when the patch has no file of that name; anything else is not found.
    ---------------------------------------------------------------------------------------------
*/

import { EventListenerList } from "./cmaj-event-listener-list.js";

const parameterEventType = (endpointID) => "param_value:" + endpointID;
const anyParameterEventType = "param_value";
const statusEventType = "status";

export class PatchConnection extends EventListenerList
{
    constructor()
    {
        super();

        window.cmaj_deliverMessageFromServer = (message) => this.deliverMessageFromServer (message);
    }

    //==============================================================================================
    // Status

    // The listener is called with the "message" object of every "status" message.
    addStatusListener (listener)        { this.addListener (statusEventType, listener); }
    removeStatusListener (listener)     { this.removeListener (statusEventType, listener); }

    requestStatusUpdate()
    {
        this.sendMessageToServer ({ type: "req_status" });
    }

    //==============================================================================================
    // Parameters and other input endpoints

    // Sends a value or event to an input endpoint. rampFrames and timeoutMillisecs are only
    // passed on when they are numbers.
    sendEventOrValue (endpointID, value, rampFrames, timeoutMillisecs)
    {
        const message = { type: "send_value", id: endpointID, value };

        if (typeof rampFrames === "number")
            message.rampFrames = rampFrames;

        if (typeof timeoutMillisecs === "number")
            message.timeout = timeoutMillisecs;

        this.sendMessageToServer (message);
    }

    // Sends a short MIDI message (status byte << 16 | data1 << 8 | data2) to a MIDI input endpoint.
    sendMIDIInputEvent (endpointID, shortMIDICode)
    {
        this.sendEventOrValue (endpointID, { message: shortMIDICode });
    }

    sendParameterGestureStart (endpointID)
    {
        this.sendMessageToServer ({ type: "send_gesture_start", id: endpointID });
    }

    sendParameterGestureEnd (endpointID)
    {
        this.sendMessageToServer ({ type: "send_gesture_end", id: endpointID });
    }

    // Asks for the parameter's current value, which arrives later at its parameter listeners.
    requestParameterValue (endpointID)
    {
        this.sendMessageToServer ({ type: "req_param_value", id: endpointID });
    }

    // The listener is called with the value of every "param_value" message for the endpoint.
    addParameterListener (endpointID, listener)     { this.addListener (parameterEventType (endpointID), listener); }
    removeParameterListener (endpointID, listener)  { this.removeListener (parameterEventType (endpointID), listener); }

    // The listener is called with { endpointID, value } for every "param_value" message.
    addAllParameterListener (listener)              { this.addListener (anyParameterEventType, listener); }
    removeAllParameterListener (listener)           { this.removeListener (anyParameterEventType, listener); }

    //==============================================================================================
    // Transport

    sendMessageToServer (message)
    {
        const send = window.cmaj_sendMessageToServer;

        if (typeof send !== "function")
        {
            console.error ("No native message binding: message dropped", message);
            return;
        }

        send (JSON.stringify (message));
    }

    deliverMessageFromServer (message)
    {
        if (typeof message === "string")
        {
            try { message = JSON.parse (message); }
            catch { return; }
        }

        if (message === null || typeof message !== "object" || typeof message.type !== "string")
            return;

        switch (message.type)
        {
            case "status":
                if (message.message !== null && typeof message.message === "object")
                    this.dispatchEvent (statusEventType, message.message);

                break;

            case "param_value":
            {
                const endpointID = message.message?.endpointID;

                if (typeof endpointID !== "string")
                    break;

                const value = message.message.value;
                this.dispatchEvent (parameterEventType (endpointID), value);
                this.dispatchEvent (anyParameterEventType, { endpointID, value });
                break;
            }

            default:
                break;
        }
    }
}

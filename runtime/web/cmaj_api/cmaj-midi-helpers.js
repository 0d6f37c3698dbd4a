// Helpers for short MIDI messages, held as one integer: status byte << 16 | data1 << 8 | data2.

export function getByte0 (message)     { return (message >> 16) & 0xff; }
export function getByte1 (message)     { return (message >> 8) & 0xff; }
export function getByte2 (message)     { return message & 0xff; }

export function createShortMessage (byte0, byte1 = 0, byte2 = 0)
{
    return ((byte0 & 0xff) << 16) | ((byte1 & 0x7f) << 8) | (byte2 & 0x7f);
}

function isVoiceMessageOfType (message, type)   { return (getByte0 (message) & 0xf0) === type; }

// Channels are numbered 0 to 15 here; 1 to 16 in descriptions.
export function getChannel0to15 (message)      { return getByte0 (message) & 0x0f; }
export function getChannel1to16 (message)      { return getChannel0to15 (message) + 1; }

// A note-on with velocity 0 counts as a note-off, as the MIDI standard says.
export function isNoteOn (message)             { return isVoiceMessageOfType (message, 0x90) && getVelocity (message) !== 0; }
export function isNoteOff (message)            { return isVoiceMessageOfType (message, 0x80) || (isVoiceMessageOfType (message, 0x90) && getVelocity (message) === 0); }
export function getNoteNumber (message)        { return getByte1 (message); }
export function getVelocity (message)          { return getByte2 (message); }

export function isAftertouch (message)         { return isVoiceMessageOfType (message, 0xa0); }
export function getAfterTouchValue (message)   { return getByte2 (message); }

export function isController (message)         { return isVoiceMessageOfType (message, 0xb0); }
export function getControllerNumber (message)  { return getByte1 (message); }
export function getControllerValue (message)   { return getByte2 (message); }

export function isProgramChange (message)      { return isVoiceMessageOfType (message, 0xc0); }
export function getProgramChangeNumber (message) { return getByte1 (message); }

export function isChannelPressure (message)    { return isVoiceMessageOfType (message, 0xd0); }
export function getChannelPressureValue (message) { return getByte1 (message); }

export function isPitchWheel (message)         { return isVoiceMessageOfType (message, 0xe0); }
export function getPitchWheelValue (message)   { return getByte1 (message) | (getByte2 (message) << 7); }

export function createNoteOn (channel0to15, noteNumber, velocity)
{
    return createShortMessage (0x90 | (channel0to15 & 0x0f), noteNumber, velocity);
}

export function createNoteOff (channel0to15, noteNumber, velocity = 0)
{
    return createShortMessage (0x80 | (channel0to15 & 0x0f), noteNumber, velocity);
}

export function createController (channel0to15, controllerNumber, value)
{
    return createShortMessage (0xb0 | (channel0to15 & 0x0f), controllerNumber, value);
}

export function createPitchWheel (channel0to15, value0to16383)
{
    return createShortMessage (0xe0 | (channel0to15 & 0x0f), value0to16383 & 0x7f, (value0to16383 >> 7) & 0x7f);
}

const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

// Note 60 is "C3", the convention of most hosts and keyboards.
export function getNoteNameWithOctave (noteNumber)
{
    return noteNames[noteNumber % 12] + (Math.floor (noteNumber / 12) - 2);
}

export function isBlackKey (noteNumber)
{
    return [1, 3, 6, 8, 10].includes (noteNumber % 12);
}

const controllerNames = new Map ([
    [0, "Bank Select"], [1, "Modulation Wheel"], [2, "Breath Controller"], [4, "Foot Controller"],
    [5, "Portamento Time"], [7, "Channel Volume"], [8, "Balance"], [10, "Pan"], [11, "Expression"],
    [64, "Sustain Pedal"], [65, "Portamento"], [66, "Sostenuto"], [67, "Soft Pedal"],
    [120, "All Sound Off"], [121, "Reset All Controllers"], [123, "All Notes Off"]
]);

export function getControllerName (controllerNumber)
{
    return controllerNames.get (controllerNumber) ?? "Controller " + controllerNumber;
}

function toHex (byte)   { return byte.toString (16).padStart (2, "0"); }

// A line of text describing the message, for a log or a monitor.
export function getMIDIDescription (message)
{
    const channel = " Channel " + getChannel1to16 (message);

    if (isNoteOn (message))          return "Note-On: " + getNoteNameWithOctave (getNoteNumber (message)) + " Velocity " + getVelocity (message) + channel;
    if (isNoteOff (message))         return "Note-Off: " + getNoteNameWithOctave (getNoteNumber (message)) + " Velocity " + getVelocity (message) + channel;
    if (isAftertouch (message))      return "Aftertouch: " + getNoteNameWithOctave (getNoteNumber (message)) + " " + getAfterTouchValue (message) + channel;
    if (isController (message))      return "Controller: " + getControllerName (getControllerNumber (message)) + " " + getControllerValue (message) + channel;
    if (isProgramChange (message))   return "Program Change: " + getProgramChangeNumber (message) + channel;
    if (isChannelPressure (message)) return "Channel Pressure: " + getChannelPressureValue (message) + channel;
    if (isPitchWheel (message))      return "Pitch Wheel: " + getPitchWheelValue (message) + channel;

    return "MIDI: " + [getByte0 (message), getByte1 (message), getByte2 (message)].map (toHex).join (" ");
}

// Browser audio is not part of this runtime: a patch runs only inside the native program, which
// plays it on the host's or the audio device's thread. These entry points exist so that a page
// importing them loads, and each throws a clear error when called.

function notSupported (what)
{
    throw new Error (what + " is not supported by this runtime: the patch runs in the native program");
}

export function createAudioWorkletPatchConnection()
{
    notSupported ("Running a patch in the browser's AudioWorklet");
}

export function connectPatchToBrowserAudio()
{
    notSupported ("Connecting a patch to the browser's audio and MIDI");
}

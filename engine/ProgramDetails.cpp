/*
 * Holds the engine's endpoint description as one raw JSON literal: GeneratedPlugin parses it with
 * choc::json::parse and turns its "inputs" and "outputs" lists into buses through
 * readEndpointList, and Murk::getProgramDetails hands out the same text. Each parameter entry
 * gives a float32 event type and an annotation with its name, min, max and init in the parameter's
 * own units.
 */
#include "engine/ProgramDetails.h"

namespace performer
{

// The header's extern declaration, seen first through the include, gives this constexpr definition
// external linkage; a namespace-scope const would otherwise have internal linkage, and other files
// could not link to it. The inputs run audioIn, then drive through tone, the order of the handles
// addEvent takes. The host's 0 to 1 scale comes from min and max: outGain's init of 0 in -24 to 6
// normalises to (0 + 24) / 30 = 0.8, and drive's 6 in 0 to 24 to 0.25.
constexpr std::string_view programDetailsJSON = R"json({
  "mainProcessor": "Murk",
  "inputs": [
    {
      "endpointID": "audioIn",
      "endpointType": "stream",
      "dataType": {
        "type": "vector",
        "element": {
          "type": "float32"
        },
        "size": 2
      },
      "purpose": "audio in",
      "numAudioChannels": 2
    },
    {
      "endpointID": "drive",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Drive",
        "min": 0.0,
        "max": 24,
        "init": 6
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "outGain",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Out Gain",
        "min": -24,
        "max": 6,
        "init": 0.0
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "wowRate",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Wow Rate",
        "min": 0.1,
        "max": 5,
        "init": 2
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "wowDepth",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Wow Depth",
        "min": 0.0,
        "max": 1,
        "init": 0.3
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "flutterRate",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Flutter Rate",
        "min": 5,
        "max": 50,
        "init": 15
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "flutterDepth",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Flutter Depth",
        "min": 0.0,
        "max": 1,
        "init": 0.15
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "noise",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Noise",
        "min": 0.0,
        "max": 1,
        "init": 0.2
      },
      "purpose": "parameter"
    },
    {
      "endpointID": "tone",
      "endpointType": "event",
      "dataType": {
        "type": "float32"
      },
      "annotation": {
        "name": "Tone",
        "min": 400,
        "max": 20000,
        "init": 8000,
        "mid": 2000
      },
      "purpose": "parameter"
    }
  ],
  "outputs": [
    {
      "endpointID": "audioOut",
      "endpointType": "stream",
      "dataType": {
        "type": "vector",
        "element": {
          "type": "float32"
        },
        "size": 2
      },
      "purpose": "audio out",
      "numAudioChannels": 2
    }
  ]
})json";

} // namespace performer

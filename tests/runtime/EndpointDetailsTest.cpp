/*
 * Checks readEndpointList, which turns a JSON array of endpoint descriptions into EndpointDetails,
 * and the queries made on the result: stream, event and parameter kinds, frame types, audio
 * channel counts, data types with their zero values and MIDI purpose. Malformed lists must throw
 * std::runtime_error, while a missing list reads as empty. readOne wraps a single endpoint object
 * in brackets and expects exactly one entry back.
 */
#include "cmaj/EndpointDetails.h"
#include "engine/ProgramDetails.h"
#include "choc/JSON.h"

#include <gtest/gtest.h>

namespace
{
    cmaj::EndpointDetails readOne (const std::string& endpointJSON, bool isInput = true)
    {
        // isInput is passed through to the reader; the MIDI check below reads an endpoint as an
        // output.
        auto list = cmaj::readEndpointList (choc::json::parse ("[" + endpointJSON + "]"), isInput);
        EXPECT_EQ (list.size(), 1u);
        return list.front();
    }
}

TEST (EndpointDetails, ReadsTheTapeEnginesProgramDetails)
{
    auto details = choc::json::parse (performer::programDetailsJSON);
    auto inputs = cmaj::readEndpointList (details["inputs"], true);
    auto outputs = cmaj::readEndpointList (details["outputs"], false);

    // The tape engine's details declare nine inputs and one output.
    ASSERT_EQ (inputs.size(), 9u);
    ASSERT_EQ (outputs.size(), 1u);

    EXPECT_EQ (inputs[0].endpointID, "audioIn");
    EXPECT_TRUE (inputs[0].isStream());
    // A stereo float32 frame, which countAudioChannels counts as 2 below.
    EXPECT_TRUE (inputs[0].getFrameType() == choc::value::Type::createVector (choc::value::Type::createFloat32(), 2));
    EXPECT_EQ (inputs[0].purpose, "audio in");
    EXPECT_FALSE (inputs[0].isParameter());

    EXPECT_EQ (inputs[8].endpointID, "tone");
    EXPECT_TRUE (inputs[8].isEvent());
    EXPECT_TRUE (inputs[8].isParameter());
    EXPECT_EQ (inputs[8].annotation["mid"]->get<int>(), 2000);
    EXPECT_TRUE (inputs[8].dataTypes.at (0).isFloat32());

    EXPECT_FALSE (outputs[0].isInput);
    EXPECT_EQ (cmaj::countAudioChannels (inputs), 2u);
    EXPECT_EQ (cmaj::countAudioChannels (outputs), 2u);
    // findEndpoint returns a pointer into the list: "drive" is the second input, and "audioOut" is
    // not among the inputs, so nullptr.
    EXPECT_EQ (cmaj::findEndpoint (inputs, "drive"), &inputs[1]);
    EXPECT_EQ (cmaj::findEndpoint (inputs, "audioOut"), nullptr);
}

TEST (EndpointDetails, CountsAudioChannelsByFrameType)
{
    // Only stream endpoints of a float32 or float64 scalar or vector carry audio: a scalar counts
    // 1, a vector its size, and integer types, arrays, events and values count 0.
    const std::pair<const char*, uint32_t> cases[] =
    {
        { R"({"endpointID": "a", "endpointType": "stream", "dataType": {"type": "float32"}})", 1 },
        { R"({"endpointID": "a", "endpointType": "stream", "dataType": {"type": "float64"}})", 1 },
        { R"({"endpointID": "a", "endpointType": "stream", "dataType": {"type": "vector", "element": {"type": "float64"}, "size": 6}})", 6 },
        { R"({"endpointID": "a", "endpointType": "stream", "dataType": {"type": "vector", "element": {"type": "int32"}, "size": 2}})", 0 },
        { R"({"endpointID": "a", "endpointType": "stream", "dataType": {"type": "int32"}})", 0 },
        { R"({"endpointID": "a", "endpointType": "stream", "dataType": {"type": "array", "element": {"type": "float32"}, "size": 2}})", 0 },
        { R"({"endpointID": "a", "endpointType": "event", "dataType": {"type": "float32"}})", 0 },
        { R"({"endpointID": "a", "endpointType": "value", "dataType": {"type": "float32"}})", 0 },
    };

    for (auto& [json, channels] : cases)
        EXPECT_EQ (readOne (json).getNumAudioChannels(), channels) << json;
}

TEST (EndpointDetails, ReadsStructuresAndSeveralDataTypes)
{
    // "dataTypes" as an array gives several types, kept in order.
    auto e = readOne (R"({"endpointID": "tempo", "endpointType": "event", "purpose": "midi in",
                          "dataTypes": [{"type": "object", "class": "std::timeline::Tempo", "members": {"bpm": {"type": "float32"}}},
                                        {"type": "int64"}]})");

    ASSERT_EQ (e.dataTypes.size(), 2u);
    EXPECT_TRUE (e.dataTypes[0].isObjectWithClassNameContaining ("Tempo"));
    EXPECT_TRUE (e.zeroValues[0]["bpm"]->isFloat32());
    // The zero value is built from the object type; its one float32 member packs into 4 bytes.
    EXPECT_EQ (e.zeroValues[0].getPackedSize(), 4u);
    // Gives the index of the matching type, or -1 when there is none.
    EXPECT_EQ (e.findDataTypeIndex (choc::value::Type::createInt64()), 1);
    EXPECT_EQ (e.findDataTypeIndex (choc::value::Type::createInt32()), -1);
    EXPECT_TRUE (e.isMIDI());
    // Read as an output and with no data types, the same purpose does not make the endpoint MIDI.
    EXPECT_FALSE (readOne (R"({"endpointID": "m", "endpointType": "event", "purpose": "midi in"})", false).isMIDI());
}

TEST (EndpointDetails, RejectsMalformedLists)
{
    // A non-array list, a non-object entry, a missing endpointID, an unknown type, a vector of
    // strings, a vector of size 0 and a non-object dataType.
    const char* bad[] =
    {
        R"({"inputs": 5})",
        R"({"inputs": [5]})",
        R"({"inputs": [{"endpointType": "event"}]})",
        R"({"inputs": [{"endpointID": "a", "dataType": {"type": "unknown"}}]})",
        R"({"inputs": [{"endpointID": "a", "dataType": {"type": "vector", "element": {"type": "string"}, "size": 2}}]})",
        R"({"inputs": [{"endpointID": "a", "dataType": {"type": "vector", "element": {"type": "float32"}, "size": 0}}]})",
        R"({"inputs": [{"endpointID": "a", "dataType": 7}]})",
    };

    for (auto* json : bad)
        EXPECT_THROW (cmaj::readEndpointList (choc::json::parse (json)["inputs"], true), std::runtime_error) << json;

    // A missing member reads as an empty list rather than throwing.
    EXPECT_TRUE (cmaj::readEndpointList (choc::json::parse ("{}")["inputs"], true).empty());
}

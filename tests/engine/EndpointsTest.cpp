/*
 * Checks the fixed endpoint table from two sides: name-to-handle lookup with its error messages,
 * and the program-details JSON text that describes the same endpoints. Both tests depend on
 * handles 1 to 10 following declaration order, with the inputs first and audioOut last, so a shift
 * in that order fails both.
 */
#include "engine/Endpoints.h"
#include "engine/ProgramDetails.h"
#include "choc/JSON.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace performer;

TEST (EndpointHandles, LookUpOnlyExactIDsOfTheGivenLength)
{
    // Each case passes text.data() with an explicit length. A longer string with a matching
    // prefix, such as driveXYZ at length 5, must resolve like the bare name. A different case, an
    // extra space, a truncated or extended name, or empty text gives 0.
    struct Case { std::string text; size_t length; cmaj::EndpointHandle expected; };

    const Case cases[] =
    {
        { "audioIn", 7, 1 },  { "drive", 5, 2 },  { "outGain", 7, 3 },  { "wowRate", 7, 4 },
        { "wowDepth", 8, 5 }, { "flutterRate", 11, 6 }, { "flutterDepth", 12, 7 },
        { "noise", 5, 8 },    { "tone", 4, 9 },   { "audioOut", 8, 10 },
        { "Drive", 5, 0 },    { "drive ", 6, 0 }, { "driv", 4, 0 },    { "drives", 6, 0 },
        { "", 0, 0 },         { "audio", 5, 0 },
        { "driveXYZ", 5, 2 },   // only the given length is read
        { "toneless", 4, 9 },
    };

    // The text and length go into the failure message so a failing row can be told apart.
    for (auto& c : cases)
        EXPECT_EQ (endpointHandleForName (c.text.data(), c.length), c.expected) << '"' << c.text << "\" length " << c.length;
}

TEST (EndpointHandles, ErrorsNameTheHandleInUnsignedDecimal)
{
    // raise is one of the three throwing functions. The 4294967295 row shows the handle is printed
    // as an unsigned 32-bit number, not as -1.
    struct Case { void (*raise) (cmaj::EndpointHandle); cmaj::EndpointHandle handle; const char* expected; };

    const Case cases[] =
    {
        { throwValueHandleError,  4,          "Unknown value endpointHandle:4" },
        { throwEventHandleError,  0,          "Unknown event endpointHandle:0" },
        { throwStreamHandleError, 4294967295, "Unknown stream endpointHandle:4294967295" },
        { throwStreamHandleError, 1,          "Unknown stream endpointHandle:1" },
    };

    for (auto& c : cases)
    {
        try
        {
            // Each raise must throw. Reaching the next line records a failure but lets the loop go
            // on to the remaining rows.
            c.raise (c.handle);
            ADD_FAILURE() << "no exception for " << c.expected;
        }
        catch (const std::runtime_error& e)
        {
            // Only std::runtime_error is caught, so any other exception type escapes and fails the
            // whole test.
            EXPECT_STREQ (e.what(), c.expected);
        }
    }
}

TEST (ProgramDetails, HasTheFixedLengthAndLayout)
{
    // The exact length pins the text as a constant, so any edit to the JSON, even to whitespace,
    // changes it.
    EXPECT_EQ (programDetailsJSON.size(), 2833u);
    EXPECT_EQ (programDetailsJSON.front(), '{');
    EXPECT_EQ (programDetailsJSON.back(), '}');

    // Two-space indentation, one member per line, ".0" only on zero: the writer's own layout
    EXPECT_EQ (choc::json::toString (choc::json::parse (programDetailsJSON), true), programDetailsJSON);
}

TEST (ProgramDetails, DescribesTheTenEndpointsInHandleOrder)
{
    // One row per endpoint. The two audio streams leave name null and the numbers at 0, and a null
    // name selects the stream branch below. mid is non-zero only for tone, the one row whose
    // annotation carries it.
    struct Expected
    {
        const char* id;
        const char* list;
        const char* purpose;
        const char* name = nullptr;
        double min = 0, max = 0, init = 0, mid = 0;
    };

    const Expected expected[] =
    {
        { "audioIn",      "inputs",  "audio in" },
        { "drive",        "inputs",  "parameter", "Drive",         0.0,  24,    6,    0 },
        { "outGain",      "inputs",  "parameter", "Out Gain",      -24,  6,     0.0,  0 },
        { "wowRate",      "inputs",  "parameter", "Wow Rate",      0.1,  5,     2,    0 },
        { "wowDepth",     "inputs",  "parameter", "Wow Depth",     0.0,  1,     0.3,  0 },
        { "flutterRate",  "inputs",  "parameter", "Flutter Rate",  5,    50,    15,   0 },
        { "flutterDepth", "inputs",  "parameter", "Flutter Depth", 0.0,  1,     0.15, 0 },
        { "noise",        "inputs",  "parameter", "Noise",         0.0,  1,     0.2,  0 },
        { "tone",         "inputs",  "parameter", "Tone",          400,  20000, 8000, 2000 },
        { "audioOut",     "outputs", "audio out" },
    };

    auto details = choc::json::parse (programDetailsJSON);
    // Exactly three top-level members, with mainProcessor first. ASSERT stops the test before the
    // indexing below could run past the inputs or outputs arrays.
    ASSERT_EQ (details.size(), 3u);
    EXPECT_EQ (details.getObjectMemberAt (0).name, "mainProcessor");
    EXPECT_EQ (details["mainProcessor"]->getString(), "Murk");
    ASSERT_EQ (details["inputs"]->size(), 9u);
    ASSERT_EQ (details["outputs"]->size(), 1u);

    // Joins the member names in stored order, each followed by a space, so the comparisons check
    // both which members exist and their order.
    auto memberNames = [] (const choc::value::Value& object)
    {
        std::string names;
        for (uint32_t i = 0; i < object.size(); ++i)
            names += object.getObjectMemberAt (i).name + " ";
        return names;
    };

    // Running positions within inputs and outputs; each row takes the next slot of its own list.
    uint32_t index[2] = {};

    for (auto& e : expected)
    {
        bool isInput = std::string (e.list) == "inputs";
        const choc::value::Value& endpoint = details[e.list]->operator[] (index[isInput ? 0 : 1]++);
        SCOPED_TRACE (e.id);

        // After the post-increment, index[0] is the 1-based position among the inputs, which
        // equals the handle: drive is the second input, so 2. The only output, audioOut, is handle
        // 10.
        EXPECT_EQ (endpointHandleForName (e.id, std::string (e.id).size()), (isInput ? index[0] : 10u));
        EXPECT_EQ (endpoint["endpointID"]->getString(), e.id);
        EXPECT_EQ (endpoint["purpose"]->getString(), e.purpose);

        if (e.name == nullptr)
        {
            EXPECT_EQ (memberNames (endpoint), "endpointID endpointType dataType purpose numAudioChannels ");
            EXPECT_EQ (endpoint["endpointType"]->getString(), "stream");
            EXPECT_EQ (choc::json::toString (endpoint["dataType"]), R"({"type": "vector", "element": {"type": "float32"}, "size": 2})");
            EXPECT_EQ (endpoint["numAudioChannels"]->get<int>(), 2);
        }
        else
        {
            EXPECT_EQ (memberNames (endpoint), "endpointID endpointType dataType annotation purpose ");
            EXPECT_EQ (endpoint["endpointType"]->getString(), "event");
            EXPECT_EQ (choc::json::toString (endpoint["dataType"]), R"({"type": "float32"})");

            const choc::value::Value& annotation = endpoint["annotation"];
            // The expected member list depends on whether the row gives a non-zero mid.
            EXPECT_EQ (memberNames (annotation), e.mid != 0 ? "name min max init mid " : "name min max init ");
            EXPECT_EQ (annotation["name"]->getString(), e.name);
            EXPECT_EQ (annotation["min"]->get<double>(), e.min);
            EXPECT_EQ (annotation["max"]->get<double>(), e.max);
            EXPECT_EQ (annotation["init"]->get<double>(), e.init);

            if (e.mid != 0)
            {
                EXPECT_EQ (annotation["mid"]->get<double>(), e.mid);
            }
        }
    }
}

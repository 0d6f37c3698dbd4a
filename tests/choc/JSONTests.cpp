/*
 * Exercises choc::json on top of choc::value. parse must build every kind of value, keep object
 * member order and throw std::runtime_error on malformed text. toString writes a single-line form
 * or, when asked, an indented form. Number and string formatting are pinned to exact text, and
 * written text must parse back to an equal value.
 */
#include "choc/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace choc;

TEST (JSON, ParsesEveryKind)
{
    auto v = json::parse (R"({"z": 5, "neg": -3, "huge": 18446744073709551615, "f": 1.5, "e": 1e2,
                              "t": true, "n": null, "s": "a\"b\u00e9\n", "a": [1, "x", []], "o": {}})");

    ASSERT_TRUE (v.isObject());
    EXPECT_EQ (v["z"]->getInt64(), 5);
    EXPECT_EQ (v["neg"]->getInt64(), -3);
    EXPECT_EQ (v["huge"]->getFloat64(), 18446744073709551615.0);
    EXPECT_EQ (v["f"]->getFloat64(), 1.5);
    EXPECT_EQ (v["e"]->getFloat64(), 100.0);
    EXPECT_TRUE (v["t"]->getBool());
    // A JSON null reads as void yet still counts as a present member.
    EXPECT_TRUE (v["n"]->isVoid());
    EXPECT_TRUE (v.hasObjectMember ("n"));
    EXPECT_EQ (v["s"]->getString(), "a\"b\xc3\xa9\n");
    ASSERT_TRUE (v["a"]->isArray());
    EXPECT_EQ (v["a"]->size(), 3u);
    EXPECT_EQ (v["a"][1]->getString(), "x");
    EXPECT_TRUE (v["a"][2]->isArray());
    EXPECT_TRUE (v["o"]->isObject());
    EXPECT_EQ (v["o"]->size(), 0u);

    // Members keep the order of the text.
    const char* order[] = { "z", "neg", "huge", "f", "e", "t", "n", "s", "a", "o" };

    // Walks members by index, so it checks the stored order rather than lookup by name.
    for (uint32_t i = 0; i < v.size(); ++i)
        EXPECT_EQ (v.getObjectMemberAt (i).name, order[i]);

    // Both int64 limits parse exactly as integers, and whitespace around the number is accepted.
    EXPECT_EQ (json::parse (" 9223372036854775807 ").getInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (json::parse ("-9223372036854775808").getInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ (json::parse ("\"\"").getString(), "");
}

TEST (JSON, BadTextThrowsRuntimeError)
{
    // Each entry breaks a different rule: empty or blank text, an unclosed object, a trailing
    // comma, a missing colon, a truncated literal, two values, an open string, single quotes, a
    // byte that is not valid UTF-8, and 5000 nested openings.
    const std::string bad[] = { "", "   ", "{", "[1,]", R"({"a" 1})", "tru", "1 2", R"("unterminated)", "{'a': 1}",
                          "\"\xff\"", std::string (5000, '[') };

    for (auto text : bad)
    {
        try
        {
            json::parse (text);
            ADD_FAILURE() << "accepted: " << text;
        }
        catch (const std::runtime_error& e)
        {
            std::string message (e.what());
            EXPECT_FALSE (message.empty());
            // The message must not be empty and must not carry the "[json.exception" marker text.
            EXPECT_EQ (message.find ("[json.exception"), std::string::npos) << message;
        }
    }
}

TEST (JSON, SingleLineForm)
{
    auto id = value::createObject();
    id.setMember ("ID", "a.b.c");
    id.setMember ("name", "Murk");
    id.setMember ("location", "Murk.cmajorpatch");
    // Members are written in insertion order with ": " and ", " separators.
    EXPECT_EQ (json::toString (id), R"({"ID": "a.b.c", "name": "Murk", "location": "Murk.cmajorpatch"})");

    auto v = json::parse (R"({"a":[1,2,{"b":null}],"c":{},"d":[]})");
    // Compact input gains the same separators, empty containers stay "{}" and "[]", and a void
    // value becomes null.
    EXPECT_EQ (json::toString (v), R"({"a": [1, 2, {"b": null}], "c": {}, "d": []})");
    EXPECT_EQ (json::toString (value::createObject()), "{}");
    EXPECT_EQ (json::toString (value::Value()), "null");
}

TEST (JSON, LineBreakForm)
{
    auto v = json::parse (R"({"a": [1, {"b": true}], "c": {}, "d": [], "e": "x"})");

    // Two spaces per level and each element on its own line, while empty containers stay on one
    // line.
    EXPECT_EQ (json::toString (v, true),
               "{\n"
               "  \"a\": [\n"
               "    1,\n"
               "    {\n"
               "      \"b\": true\n"
               "    }\n"
               "  ],\n"
               "  \"c\": {},\n"
               "  \"d\": [],\n"
               "  \"e\": \"x\"\n"
               "}");

    // A lone scalar has nothing to break.
    EXPECT_EQ (json::toString (value::Value (2), true), "2");
}

TEST (JSON, NumberText)
{
    struct Case { value::Value v; const char* expected; };

    // Floats are written as text that reads back as the same double: 0.3f is written as its
    // widened double 0.30000001192092896, whole values keep ".0", large and tiny ones switch to an
    // exponent with a sign, and NaN or infinity become null because JSON has no text for them.
    const Case cases[] = {
        { value::Value (0.3f),            "0.30000001192092896" },
        { value::Value (0.5f),            "0.5" },
        { value::Value (6.0),             "6.0" },
        { value::Value (20000.0f),        "20000.0" },
        { value::Value (-9.0),            "-9.0" },
        { value::Value (-0.0),            "-0.0" },
        { value::Value (2.55),            "2.55" },
        { value::Value (0.1),             "0.1" },
        { value::Value (1e21),            "1e+21" },
        { value::Value (2.5e-8),          "2.5e-08" },
        { value::Value (std::numeric_limits<double>::quiet_NaN()), "null" },
        { value::Value (std::numeric_limits<float>::infinity()),   "null" },
        { value::Value (int32_t (-5)),    "-5" },
        { value::Value (std::numeric_limits<int64_t>::min()), "-9223372036854775808" },
        { value::Value (true),            "true" },
    };

    for (auto& c : cases)
    {
        auto text = json::toString (c.v);
        EXPECT_EQ (text, c.expected);

        // Every finite number reads back as the same double.
        if (c.v.isFloat() && std::isfinite (c.v.get<double>()))
        {
            // Only finite floats are checked, since NaN and infinity are written as null.
            EXPECT_EQ (json::parse (text).get<double>(), c.v.get<double>()) << text;
        }
    }

    auto v = value::createVector (value::Type::createFloat32(), 2);
    v.getElement (0) = value::Value (0.5f);
    // The unset element of createVector reads as zero and is written with its ".0".
    EXPECT_EQ (json::toString (v), "[0.5, 0.0]");
}

TEST (JSON, StringEscapes)
{
    EXPECT_EQ (json::getEscapedQuotedString ("plain"), "\"plain\"");
    // A forward slash is left as it is, while the quote and the backslash are escaped.
    EXPECT_EQ (json::getEscapedQuotedString ("q\"b\\s/"), R"("q\"b\\s/")");
    EXPECT_EQ (json::getEscapedQuotedString ("\n\r\t\b\f"), R"("\n\r\t\b\f")");
    EXPECT_EQ (json::getEscapedQuotedString (std::string ("\x01\x1f\0", 3)), R"("\u0001\u001f\u0000")");
    // UTF-8 bytes pass through unescaped.
    EXPECT_EQ (json::getEscapedQuotedString ("caf\xc3\xa9"), "\"caf\xc3\xa9\"");

    auto o = value::createObject();
    o.setMember ("a\"b", "line\nbreak");
    // Member names are escaped the same way as values.
    EXPECT_EQ (json::toString (o), R"({"a\"b": "line\nbreak"})");
}

TEST (JSON, WrittenTextParsesBackToTheSameValue)
{
    auto o = value::createObject();
    // The explicit length of 26 counts every byte, so the embedded zero after "with" and the
    // trailing 0x7f stay in the string.
    o.setMember ("text", std::string ("with\0zero \"quotes\" \\ and \x7f", 26));
    o.setMember ("list", json::parse (R"([1, -2.25, [], {}, null, false])"));
    o.setMember ("big", std::numeric_limits<int64_t>::max());
    o.setMember ("small", 1e-300);

    // Both written forms must parse back to a value equal under Value's operator==, including the
    // int64 maximum and 1e-300.
    for (bool lineBreaks : { false, true })
        EXPECT_EQ (json::parse (json::toString (o, lineBreaks)), o);
}

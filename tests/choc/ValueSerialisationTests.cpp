/*
 * Tests Value::serialise and Value::deserialise. Sample values of every kind must round-trip to
 * equal values and re-serialise to the same bytes, and one small object pins the exact byte
 * layout. Truncated, padded, malformed or absurdly nested input must throw Error. The helpers
 * below build the vectors, the nested object and the sample list these tests share.
 */
#include "choc/Value.h"

#include <gtest/gtest.h>

#include <limits>

using namespace choc::value;

namespace
{
    using Bytes = std::vector<uint8_t>;

    Value deserialise (const Bytes& bytes)
    {
        // Passes the whole buffer, so a byte left unread counts against the input, as the padded
        // case below shows.
        return Value::deserialise (bytes.data(), bytes.size());
    }

    // Builds a vector of the given element type and assigns each item in order; an empty list
    // makes a zero-length vector.
    Value makeVector (Type elementType, std::initializer_list<Value> items)
    {
        auto v = createVector (elementType, static_cast<uint32_t> (items.size()));
        uint32_t i = 0;

        for (auto& item : items)
            v.getElement (i++) = item;

        return v;
    }

    // Packs awkward cases into one value: two class names, a void member, an empty object, an
    // array holding an empty array, a vector and an empty string, and a member name that begins
    // with a zero byte.
    Value makeNested()
    {
        auto inner = createObject ("Inner");
        inner.setMember ("flag", true);
        inner.setMember ("none", Value());
        inner.setMember ("empty", createObject());

        auto list = createEmptyArray();
        list.addArrayElement (inner);
        list.addArrayElement (createEmptyArray());
        list.addArrayElement (makeVector (Type::createInt32(), { Value (1), Value (-2) }));
        list.addArrayElement ("");

        auto outer = createObject ("Outer");
        outer.setMember ("list", list);
        outer.setMember (std::string ("\0key", 4), 1.5f);
        return outer;
    }

    // Covers the limits of each kind: integer extremes, negative zero, NaN, infinity, strings with
    // zero bytes or 70000 characters, empty and non-empty vectors, empty containers and an object
    // with a class name.
    std::vector<Value> sampleValues()
    {
        return {
            Value(),
            Value (true),
            Value (false),
            Value (std::numeric_limits<int32_t>::min()),
            Value (std::numeric_limits<int64_t>::max()),
            Value (-0.0f),
            Value (std::numeric_limits<float>::quiet_NaN()),
            Value (3.141592653589793),
            Value (-std::numeric_limits<double>::infinity()),
            Value (""),
            Value (std::string ("zero\0bytes\0", 11)),
            Value (std::string (70000, 'x')),
            makeVector (Type::createBool(), { Value (true), Value (false), Value (true) }),
            makeVector (Type::createFloat64(), {}),
            makeVector (Type::createFloat32(), { Value (0.5f), Value (-0.25f) }),
            makeVector (Type::createInt64(), { Value (int64_t (-1)) }),
            createEmptyArray(),
            createObject(),
            createObject ("Tempo"),
            makeNested(),
        };
    }
}

TEST (ValueSerialisation, RoundTripsEveryKind)
{
    for (auto& original : sampleValues())
    {
        auto bytes = original.serialise();
        auto restored = deserialise (bytes);

        EXPECT_EQ (restored.getType(), original.getType()) << original.getType().getDescription();
        // This holds for the NaN sample too, since Value equality treats NaN as equal to itself.
        EXPECT_EQ (restored, original) << original.getType().getDescription();
        // Writing the restored value again must give the same bytes, so nothing is lost or
        // reordered.
        EXPECT_EQ (restored.serialise(), bytes);
    }

    auto nested = deserialise (makeNested().serialise());
    EXPECT_EQ (nested.getObjectClassName(), "Outer");
    EXPECT_EQ (nested["list"][0]->getObjectClassName(), "Inner");
    // The member name keeps its leading zero byte through the round trip.
    EXPECT_EQ (nested.getObjectMemberAt (1).name, std::string ("\0key", 4));
}

TEST (ValueSerialisation, LayoutIsStable)
{
    // Saved states hold these bytes, so the layout must never drift.
    auto o = createObject ("T");
    o.setMember ("a", int32_t (-2));
    o.setMember ("v", makeVector (Type::createBool(), { Value (true), Value (false) }));
    o.setMember ("s", "hi");

    const Bytes expected = {
        1,                                  // format
        9, 1, 0, 0, 0, 'T', 2 + 1, 0, 0, 0, // object "T", three members
        1, 0, 0, 0, 'a', 2, 0xfe, 0xff, 0xff, 0xff,
        1, 0, 0, 0, 'v', 7, 1, 2, 0, 0, 0, 1, 0,
        1, 0, 0, 0, 's', 6, 2, 0, 0, 0, 'h', 'i',
    };

    // Writing must produce exactly these bytes, and reading them must give back the same object.
    EXPECT_EQ (o.serialise(), expected);
    EXPECT_EQ (deserialise (expected), o);
}

TEST (ValueSerialisation, EveryTruncatedPrefixThrows)
{
    auto bytes = makeNested().serialise();

    // Every length from 0 up to one short of the full size is tried, including the empty input.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW (Value::deserialise (bytes.data(), length), Error) << "length " << length;

    // One extra byte after a complete value also throws: the input must be used up exactly.
    bytes.push_back (0);
    EXPECT_THROW (deserialise (bytes), Error);
}

TEST (ValueSerialisation, MalformedBytesThrow)
{
    struct Case { const char* problem; Bytes bytes; };

    const Case cases[] = {
        { "unknown format",          { 2, 0 } },
        { "unknown kind",            { 1, 10 } },
        { "bool byte not 0 or 1",    { 1, 1, 2 } },
        { "vector of strings",       { 1, 7, 6, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { "vector of void",          { 1, 7, 0, 0, 0, 0, 0 } },
        { "string past the end",     { 1, 6, 5, 0, 0, 0, 'a', 'b' } },
        { "absurd string length",    { 1, 6, 0xff, 0xff, 0xff, 0xff } },
        { "absurd array count",      { 1, 8, 0xff, 0xff, 0xff, 0xff, 0 } },
        { "absurd vector count",     { 1, 7, 5, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "absurd member count",     { 1, 9, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0, 0 } },
        { "duplicate member names",  { 1, 9, 0, 0, 0, 0, 2, 0, 0, 0,  1, 0, 0, 0, 'a', 0,  1, 0, 0, 0, 'a', 0 } },
    };

    // Each case's label goes into the failure message.
    for (auto& c : cases)
        EXPECT_THROW (deserialise (c.bytes), Error) << c.problem;

    // A null pointer with a nonzero length throws instead of being read.
    EXPECT_THROW (Value::deserialise (nullptr, 4), Error);
}

TEST (ValueSerialisation, RefusesAbsurdNesting)
{
    // Arrays of one array, far deeper than any real value: refused instead of exhausting the stack.
    Bytes bytes { 1 };

    // One hundred thousand levels of array nesting, then a final byte for the innermost value.
    for (int i = 0; i < 100000; ++i)
        bytes.insert (bytes.end(), { 8, 1, 0, 0, 0 });

    bytes.push_back (0);
    EXPECT_THROW (deserialise (bytes), Error);

    Value deep;

    for (int i = 0; i < 100; ++i)
    {
        auto wrapper = createEmptyArray();
        // Moves the current value in as the only element, wrapping it one level deeper each pass;
        // the first pass wraps a void value.
        wrapper.addArrayElement (std::move (deep));
        deep = std::move (wrapper);
    }

    // A hundred levels still round-trip, so the nesting limit lies between 100 and 100000 levels.
    EXPECT_EQ (deserialise (deep.serialise()), deep);
}

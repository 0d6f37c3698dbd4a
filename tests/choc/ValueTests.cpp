/*
 * Tests choc::value::Value: converting reads between numeric kinds, exact accessors, defaults,
 * strings holding any bytes, allocation-free handling of primitives, objects, arrays and vectors,
 * deep copies, equality and the packed binary form. AllocationScope from AllocationCounter.h
 * counts the heap allocations made while it is alive, which the checks read through allocations().
 */
#include "choc/Value.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace choc::value;

TEST (Value, NumericReadsConvertBetweenKinds)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    // get<T> converts among bool, integer and float kinds: true reads as 1, and floats truncate
    // toward zero, so 2.9 gives 2 and -2.9f gives -2.
    EXPECT_EQ (Value (true).get<int32_t>(), 1);
    EXPECT_EQ (Value (false).get<double>(), 0.0);
    EXPECT_EQ (Value (int32_t (3)).get<double>(), 3.0);
    EXPECT_EQ (Value (int64_t (-7)).get<float>(), -7.0f);
    EXPECT_EQ (Value (2.9).get<int32_t>(), 2);
    EXPECT_EQ (Value (-2.9f).get<int64_t>(), -2);
    EXPECT_EQ (Value (0.5f).get<double>(), 0.5);
    // Any nonzero number reads as true, even 0.25.
    EXPECT_TRUE (Value (0.25).get<bool>());
    EXPECT_FALSE (Value (int64_t (0)).get<bool>());

    // Reads into integers clamp instead of wrapping or hitting undefined conversions.
    EXPECT_EQ (Value (int64_t (5'000'000'000)).get<int32_t>(), std::numeric_limits<int32_t>::max());
    // -1 read into uint32_t gives 0, the lowest value that type holds.
    EXPECT_EQ (Value (int32_t (-1)).get<uint32_t>(), 0u);
    EXPECT_EQ (Value (1e300).get<int64_t>(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (Value (-1e300).get<int32_t>(), std::numeric_limits<int32_t>::min());
    // NaN has no integer value and reads as 0.
    EXPECT_EQ (Value (nan).get<int32_t>(), 0);

    // Strings are not parsed as numbers, and void values and objects have no numeric reading, so
    // all three throw.
    EXPECT_THROW (Value ("3").get<float>(), Error);
    EXPECT_THROW (Value().get<int32_t>(), Error);
    EXPECT_THROW (createObject().get<bool>(), Error);
}

TEST (Value, ExactAccessorsRejectOtherKinds)
{
    // Exact getters require the stored kind: int32 is not int64, float64 is not float32, and an
    // integer is not a bool.
    EXPECT_EQ (Value (int32_t (4)).getInt32(), 4);
    EXPECT_EQ (Value ("text").getString(), "text");
    EXPECT_THROW (Value (int32_t (4)).getInt64(), Error);
    EXPECT_THROW (Value (1.0).getFloat32(), Error);
    EXPECT_THROW (Value (1.0f).getFloat64(), Error);
    EXPECT_THROW (Value (1).getBool(), Error);
    EXPECT_THROW (Value (true).getString(), Error);
}

TEST (Value, DefaultsApplyOnlyToOtherKinds)
{
    // getWithDefault returns the default when the kind cannot convert and converts when it can: 3
    // is not a string and "1.5" is not parsed, but float32 1.5 reads as the double 1.5, int32 2 as
    // true and int64 9 as int32 9.
    EXPECT_EQ (Value ("abc").getWithDefault<std::string> ("x"), "abc");
    EXPECT_EQ (Value (3).getWithDefault<std::string> ("x"), "x");
    EXPECT_EQ (Value().getWithDefault<std::string> ("x"), "x");
    EXPECT_EQ (Value().getWithDefault<int32_t> (7), 7);
    EXPECT_EQ (Value ("1.5").getWithDefault<double> (2.5), 2.5);
    EXPECT_EQ (Value (1.5f).getWithDefault<double> (2.5), 1.5);
    EXPECT_TRUE (Value (int32_t (2)).getWithDefault<bool> (false));
    EXPECT_EQ (Value (int64_t (9)).getWithDefault<int32_t> (0), 9);
}

TEST (Value, StringsHoldAnyBytes)
{
    const std::string withZeros ("a\0b\0", 4);
    Value v (withZeros);

    EXPECT_EQ (v.getString(), withZeros);
    EXPECT_EQ (v.get<std::string>(), withZeros);
    EXPECT_EQ (Value (std::string_view ("xy")).getString(), "xy");
    // A null C string becomes the empty string rather than throwing.
    EXPECT_EQ (Value (static_cast<const char*> (nullptr)).getString(), "");
    // size() counts elements, not bytes, so a string reports 0.
    EXPECT_EQ (v.size(), 0u);
}

TEST (Value, PrimitivesCopyAndMoveWithoutAllocating)
{
    Value a (2.5f), b (int64_t (1)), c;
    float readBack = 0;

    {
        // Counts heap allocations only within this block; none of these copies, moves, assignments
        // or reads of float, int64, bool or int32 values may allocate.
        murk::test::AllocationScope scope;

        Value copy (a);
        Value moved (std::move (copy));
        c = moved;
        b = Value (true);
        b = std::move (c);
        Value fromView { ValueView (a) };
        // 2.5 read through the view plus 1 from the int32 gives 3.5.
        readBack = fromView.get<float>() + Value (int32_t (1)).get<float>();

        EXPECT_EQ (scope.allocations(), 0u);
    }

    EXPECT_EQ (readBack, 3.5f);
    // b ends holding the float32 that went from a to copy, to moved, to c, and was then moved out
    // of c.
    EXPECT_TRUE (b.isFloat32());
    EXPECT_TRUE (c.isVoid()); // moved from
}

TEST (Value, ObjectsKeepMemberOrderAndReplaceInPlace)
{
    auto o = createObject ("Tempo");
    o.setMember ("b", 1);
    o.setMember ("a", "two");
    o.setMember ("c", 3.0);
    // Setting an existing name replaces its value in place: "a" stays second but is now a bool.
    o.setMember ("a", false);

    ASSERT_EQ (o.size(), 3u);
    EXPECT_EQ (o.getObjectMemberAt (0).name, "b");
    EXPECT_EQ (o.getObjectMemberAt (1).name, "a");
    EXPECT_EQ (o.getObjectMemberAt (2).name, "c");
    EXPECT_TRUE (o["a"]->isBool());
    EXPECT_EQ (o["c"]->get<double>(), 3.0);

    EXPECT_TRUE (o.hasObjectMember ("b"));
    EXPECT_FALSE (o.hasObjectMember ("d"));
    // operator[] gives a void view for a missing name, and a default ValueView reads as void, so
    // chained lookups do not throw.
    EXPECT_TRUE (o["d"]->isVoid());
    EXPECT_TRUE (ValueView()->isVoid());

    o.getMember ("b") = Value (5);
    EXPECT_EQ (o["b"]->getInt32(), 5);
    // getMember gives a writable reference and throws for a missing name, as getObjectMemberAt
    // does past the last index.
    EXPECT_THROW (o.getMember ("d"), Error);
    EXPECT_THROW (o.getObjectMemberAt (3), Error);

    EXPECT_EQ (o.getObjectClassName(), "Tempo");
    // Matches any substring of the class name; an object without a class name has nothing to
    // match.
    EXPECT_TRUE (o.getType().isObjectWithClassNameContaining ("emp"));
    EXPECT_FALSE (createObject().getType().isObjectWithClassNameContaining ("emp"));

    // Lookups on other kinds read as missing; changes throw.
    Value number (1);
    EXPECT_FALSE (number.hasObjectMember ("a"));
    EXPECT_TRUE (number["a"]->isVoid());
    EXPECT_THROW (number.setMember ("a", 1), Error);
    EXPECT_THROW (number.getMember ("a"), Error);
}

TEST (Value, NestedMembersReadThroughViews)
{
    auto inner = createObject();
    inner.setMember ("x", 1.5f);
    auto outer = createObject();
    outer.setMember ("inner", inner);
    outer.setMember ("list", createEmptyArray());
    outer.getMember ("list").addArrayElement ("first");

    EXPECT_EQ (outer["inner"]["x"]->getFloat32(), 1.5f);
    EXPECT_EQ (outer["list"][0]->getString(), "first");
    EXPECT_TRUE (outer["missing"]["x"]->isVoid());
}

TEST (Value, ArraysAndVectors)
{
    // Adding an element to a void Value turns it into an array, which may mix kinds.
    Value list;
    list.addArrayElement (1);
    list.addArrayElement ("two");
    list.addArrayElement (createObject());

    ASSERT_TRUE (list.isArray());
    EXPECT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0]->getInt32(), 1);
    // Indexing by int, size_t or unsigned all work; an index out of range, including -1, throws.
    EXPECT_EQ (list[size_t (1)]->getString(), "two");
    EXPECT_TRUE (list[2u]->isObject());
    EXPECT_THROW (list[3], Error);
    EXPECT_THROW (list[-1], Error);
    EXPECT_THROW (Value (1).addArrayElement (2), Error);
    // Only arrays and vectors take elements: adding to a number or indexing a string throws.
    EXPECT_THROW (Value ("s")[0], Error);

    auto v = createVector (Type::createFloat32(), 2);
    EXPECT_EQ (v.getType(), Type::createVector (Type::createFloat32(), 2));
    EXPECT_EQ (v.getType().getElementType(), Type::createFloat32());
    EXPECT_EQ (v.size(), 2u);
    // New vector elements start at zero.
    EXPECT_EQ (v[1]->getFloat32(), 0.0f);
    v.getElement (1) = Value (0.75f);
    EXPECT_EQ (v[1]->getFloat32(), 0.75f);
    EXPECT_THROW (v.getElement (2), Error);
    // A vector of strings is refused.
    EXPECT_THROW (createVector (Type::createString(), 2), Error);
}

TEST (Value, CopiesAreDeepAndSelfAssignmentIsSafe)
{
    auto o = createObject();
    o.setMember ("list", createEmptyArray());
    o.getMember ("list").addArrayElement ("kept");

    auto copy = o;
    // Changing the copy's nested element leaves the original alone, so the copy does not share its
    // nested array with o.
    copy.getMember ("list").getElement (0) = Value ("changed");
    EXPECT_EQ (o["list"][0]->getString(), "kept");
    EXPECT_NE (copy, o);

    // Assigning a value from inside itself.
    o = o.getMember ("list");
    ASSERT_TRUE (o.isArray());
    // The array read out of o's own member is intact after o is overwritten with it.
    EXPECT_EQ (o[0]->getString(), "kept");

    // The same holds for a move from o's own element.
    o = std::move (o.getElement (0));
    EXPECT_EQ (o.getString(), "kept");
}

TEST (Value, EqualityComparesTypeAndContent)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    // Equality needs a matching type as well as content: int32 1 differs from int64 1, and float32
    // from float64.
    EXPECT_EQ (Value (1), Value (1));
    EXPECT_NE (Value (1), Value (int64_t (1)));
    EXPECT_NE (Value (1.0f), Value (1.0));
    // NaN equals NaN while 0.0 differs from -0.0, so floats are not compared with the float ==
    // operator.
    EXPECT_EQ (Value (nan), Value (nan));
    EXPECT_NE (Value (0.0), Value (-0.0));
    // Class names take part in equality.
    EXPECT_NE (createObject ("A"), createObject ("B"));
    EXPECT_EQ (Value(), Value());

    auto a = createObject();
    a.setMember ("x", 1);
    a.setMember ("y", 2);
    auto b = createObject();
    b.setMember ("y", 2);
    b.setMember ("x", 1);
    EXPECT_NE (a, b); // member order is part of the value
}

TEST (Value, TypeDescriptions)
{
    // Descriptions give the element type and count for vectors, and add the class name for objects
    // that have one.
    EXPECT_EQ (Type().getDescription(), "void");
    EXPECT_EQ (Type::createInt64().getDescription(), "int64");
    EXPECT_EQ (Type::createVector (Type::createFloat32(), 2).getDescription(), "vector<float32, 2>");
    EXPECT_EQ (Type::createObject ("Tempo").getDescription(), "object Tempo");
    EXPECT_EQ (Type::createObject().getDescription(), "object");
    // Asking a non-vector type for its element type gives void rather than throwing.
    EXPECT_TRUE (Type().getElementType().isVoid());
    EXPECT_NE (Type::createVector (Type::createInt32(), 2), Type::createVector (Type::createInt32(), 3));
}

TEST (Value, PackedFormIsLittleEndianWithoutPadding)
{
    auto position = createVector (Type::createFloat32(), 2);
    position.getElement (0) = Value (1.0f);
    position.getElement (1) = Value (-2.0f);

    auto event = createObject ("Event");
    event.setMember ("flag", true);
    event.setMember ("count", int64_t (0x0102030405060708));
    event.setMember ("position", position);
    event.setMember ("level", int32_t (-1));

    // The 24 bytes follow member order: flag, the int64 count, the two float32s of position and
    // the int32 level, with nothing between them.
    ASSERT_EQ (event.getPackedSize(), 4u + 8u + 8u + 4u);

    uint8_t packed[24];
    {
        murk::test::AllocationScope scope;
        // Writing into the caller's buffer allocates nothing.
        event.writePacked (packed);
        EXPECT_EQ (scope.allocations(), 0u);
    }

    const uint8_t expected[24] = {
        1, 0, 0, 0,
        8, 7, 6, 5, 4, 3, 2, 1,
        0x00, 0x00, 0x80, 0x3f,   0x00, 0x00, 0x00, 0xc0,
        0xff, 0xff, 0xff, 0xff,
    };

    EXPECT_EQ (std::memcmp (packed, expected, sizeof (expected)), 0);

    // Read back into a zero value of the same shape.
    auto zero = createObject ("Event");
    zero.setMember ("flag", false);
    zero.setMember ("count", int64_t (0));
    zero.setMember ("position", createVector (Type::createFloat32(), 2));
    zero.setMember ("level", int32_t (0));
    // readPacked needs a value of the same shape to read into and fills its existing members.
    zero.readPacked (packed);
    EXPECT_EQ (zero, event);

    EXPECT_EQ (Value().getPackedSize(), 0u);
    // A void value packs to nothing and a double to eight bytes.
    EXPECT_EQ (Value (2.0).getPackedSize(), 8u);

    auto withText = createObject();
    withText.setMember ("name", "x");
    // Strings and arrays have no packed size, so asking for one throws.
    EXPECT_THROW (withText.getPackedSize(), Error);
    EXPECT_THROW (createEmptyArray().getPackedSize(), Error);
}

/*
 * A Value pairs a Type with a primitive slot for bool, integer and float kinds and, for strings,
 * vectors, arrays and objects, a heap Content that a copy duplicates in full. Values have two
 * binary forms. The packed form writes primitives at their in-memory width (bool as four bytes)
 * and flattens vectors and objects in order without any type information, so it can only be read
 * back into a value that already has the same shape. The serialised form describes itself: a
 * format byte, then a kind byte per value, with uint32 lengths and counts. Its Reader checks every
 * length against the bytes that remain and limits nesting depth. Equality compares types first,
 * then contents, comparing floats by their bits.
 */
#include "choc/Value.h"

#include <bit>
#include <cstring>
#include <unordered_set>

namespace choc::value
{

// Both binary forms copy memory bytes directly, so they come out little-endian only on a
// little-endian machine; on any other machine the build stops here.
static_assert (std::endian::native == std::endian::little, "the packed and serialised forms are written as in memory");

// Only strings, vectors, arrays and objects get a Content; void and primitive values keep a null
// pointer.
struct Value::Content
{
    std::string text;
    std::vector<Value> elements;
    std::vector<MemberNameAndValue> members;
};

namespace
{
    // The first byte of serialise()'s output; deserialise() rejects any other value.
    constexpr uint8_t serialisedFormat = 1;
    // readValue() starts at depth 0 and fails above this, which bounds its recursion on deeply
    // nested arrays and objects in the input.
    constexpr int maxNestingDepth = 1000;

    const char* kindName (Type::Kind kind)
    {
        switch (kind)
        {
            case Type::Kind::void_:    return "void";
            case Type::Kind::bool_:    return "bool";
            case Type::Kind::int32:    return "int32";
            case Type::Kind::int64:    return "int64";
            case Type::Kind::float32:  return "float32";
            case Type::Kind::float64:  return "float64";
            case Type::Kind::string:   return "string";
            case Type::Kind::vector:   return "vector";
            case Type::Kind::array:    return "array";
            case Type::Kind::object:   return "object";
        }

        // Reached only for a value outside the enumerators, for example one produced by a cast.
        return "unknown";
    }

    bool isPrimitiveKind (Type::Kind kind)
    {
        // Depends on the primitive kinds following one another in Type::Kind's order, from bool_
        // to float64.
        return kind >= Type::Kind::bool_ && kind <= Type::Kind::float64;
    }

    Type typeOfPrimitiveKind (Type::Kind kind)
    {
        switch (kind)
        {
            case Type::Kind::bool_:    return Type::createBool();
            case Type::Kind::int32:    return Type::createInt32();
            case Type::Kind::int64:    return Type::createInt64();
            case Type::Kind::float32:  return Type::createFloat32();
            case Type::Kind::float64:  return Type::createFloat64();
            default:                   return {};
        }
    }

    /// Bytes of one primitive in the packed form (bool takes 4).
    size_t packedSizeOfPrimitive (Type::Kind kind)
    {
        // For example int32, float32 and bool take 4 bytes, while int64 and float64 take 8.
        return kind == Type::Kind::int64 || kind == Type::Kind::float64 ? 8 : 4;
    }

    /// Bytes of one primitive in the serialised form (bool takes 1).
    size_t serialisedSizeOfPrimitive (Type::Kind kind)
    {
        // For example a vector of three bools takes 3 payload bytes when serialised but 12 when
        // packed.
        return kind == Type::Kind::bool_ ? 1 : packedSizeOfPrimitive (kind);
    }

    template <typename T>
    void writeRaw (uint8_t*& dest, T v) noexcept
    {
        // memcpy writes through unaligned destinations without breaking alignment rules.
        std::memcpy (dest, &v, sizeof (T));
        dest += sizeof (T);
    }

    template <typename T>
    void appendRaw (std::vector<uint8_t>& out, T v)
    {
        uint8_t bytes[sizeof (T)];
        std::memcpy (bytes, &v, sizeof (T));
        out.insert (out.end(), bytes, bytes + sizeof (T));
    }

    void appendText (std::vector<uint8_t>& out, std::string_view text)
    {
        // The length is written as a uint32, so a longer string could not be described.
        if (text.size() > std::numeric_limits<uint32_t>::max())
            throw Error ("String too long to serialise");

        appendRaw (out, static_cast<uint32_t> (text.size()));
        out.insert (out.end(), text.begin(), text.end());
    }
}

//==============================================================================
Type Type::createBool()     { Type t; t.kind = Kind::bool_;   return t; }
Type Type::createInt32()    { Type t; t.kind = Kind::int32;   return t; }
Type Type::createInt64()    { Type t; t.kind = Kind::int64;   return t; }
Type Type::createFloat32()  { Type t; t.kind = Kind::float32; return t; }
Type Type::createFloat64()  { Type t; t.kind = Kind::float64; return t; }
Type Type::createString()   { Type t; t.kind = Kind::string;  return t; }
Type Type::createArray()    { Type t; t.kind = Kind::array;   return t; }

Type Type::createVector (Type elementType, uint32_t numElements)
{
    if (! elementType.isPrimitive())
        throw Error ("A vector's elements must be bool, integer or float, not " + elementType.getDescription());

    Type t;
    t.kind = Kind::vector;
    t.elementKind = elementType.kind;
    t.numElements = numElements;
    return t;
}

Type Type::createObject (std::string name)
{
    Type t;
    t.kind = Kind::object;
    t.className = std::move (name);
    return t;
}

Type Type::getElementType() const
{
    return isVector() ? typeOfPrimitiveKind (elementKind) : Type();
}

bool Type::isObjectWithClassNameContaining (std::string_view text) const noexcept
{
    return isObject() && className.find (text) != std::string::npos;
}

// className is empty for every type except one made by createObject, so comparing it does not
// affect the other kinds.
bool Type::operator== (const Type& other) const
{
    return kind == other.kind
        && elementKind == other.elementKind
        && numElements == other.numElements
        && className == other.className;
}

// For example a vector of four int32s is described as "vector<int32, 4>", and an object with an
// empty class name as "object".
std::string Type::getDescription() const
{
    if (isVector())
        return std::string ("vector<") + kindName (elementKind) + ", " + std::to_string (numElements) + ">";

    if (isObject() && ! className.empty())
        return "object " + className;

    return kindName (kind);
}

//==============================================================================
Value::Value() noexcept = default;
Value::Value (bool v)     : type (Type::createBool())    { primitive.boolValue = v; }
Value::Value (int32_t v)  : type (Type::createInt32())   { primitive.int32Value = v; }
Value::Value (int64_t v)  : type (Type::createInt64())   { primitive.int64Value = v; }
Value::Value (float v)    : type (Type::createFloat32()) { primitive.float32Value = v; }
Value::Value (double v)   : type (Type::createFloat64()) { primitive.float64Value = v; }

Value::Value (std::string v) : type (Type::createString()), content (std::make_unique<Content>())
{
    content->text = std::move (v);
}

Value::Value (std::string_view v) : Value (std::string (v)) {}
Value::Value (const char* v) : Value (std::string (v != nullptr ? v : "")) {}
Value::Value (const ValueView& v) : Value (v.value()) {}

// The Content is copied in full, so a copied array owns its own elements.
Value::Value (const Value& other)
    : type (other.type), primitive (other.primitive),
      content (other.content ? std::make_unique<Content> (*other.content) : nullptr)
{
}

Value::Value (Value&& other) noexcept
    : type (std::move (other.type)), primitive (other.primitive), content (std::move (other.content))
{
    // Resetting the type to void keeps the moved-from value consistent with its now-null content;
    // a string type with no Content would otherwise be dereferenced by getString().
    other.type = Type();
}

Value& Value::operator= (const Value& other)
{
    if (this != &other)
    {
        // Copying before swapping also leaves this value unchanged if the copy throws.
        Value copy (other); // other may live inside this value's content
        swap (copy);
    }

    return *this;
}

Value& Value::operator= (Value&& other) noexcept
{
    if (this != &other)
    {
        // The other value's content is moved into a local before this value's old content is
        // released, for the same reason as in the copy assignment.
        Value taken (std::move (other));
        swap (taken);
    }

    return *this;
}

Value::~Value() = default;

void Value::swap (Value& other) noexcept
{
    std::swap (type, other.type);
    std::swap (primitive, other.primitive);
    std::swap (content, other.content);
}

void Value::throwNotNumeric() const
{
    throw Error ("Expected a number, not " + type.getDescription());
}

void Value::throwIndexOutOfRange()
{
    throw Error ("Index out of range");
}

static Error wrongKind (const char* wanted, const Type& actual)
{
    return Error (std::string ("Expected ") + wanted + ", not " + actual.getDescription());
}

// Each getter accepts only its exact kind, with no conversion: getInt64() on an int32 value
// throws.
bool Value::getBool() const        { if (! isBool())    throw wrongKind ("a bool", type);    return primitive.boolValue; }
int32_t Value::getInt32() const    { if (! isInt32())   throw wrongKind ("an int32", type);  return primitive.int32Value; }
int64_t Value::getInt64() const    { if (! isInt64())   throw wrongKind ("an int64", type);  return primitive.int64Value; }
float Value::getFloat32() const    { if (! isFloat32()) throw wrongKind ("a float32", type); return primitive.float32Value; }
double Value::getFloat64() const   { if (! isFloat64()) throw wrongKind ("a float64", type); return primitive.float64Value; }

std::string_view Value::getString() const
{
    if (! isString())
        throw wrongKind ("a string", type);

    return content->text;
}

//==============================================================================
uint32_t Value::size() const noexcept
{
    // A vector's element count is fixed when createVector() fills it.
    if (isVector() || isArray())
        return static_cast<uint32_t> (content->elements.size());

    if (isObject())
        return static_cast<uint32_t> (content->members.size());

    return 0;
}

ValueView Value::operator[] (uint32_t index) const
{
    // The const_cast lets this const overload reuse getElement()'s kind and range checks; the
    // element itself is not modified.
    return const_cast<Value*> (this)->getElement (index);
}

Value& Value::getElement (uint32_t index)
{
    if (! (isVector() || isArray()))
        throw wrongKind ("a vector or array", type);

    if (index >= content->elements.size())
        throwIndexOutOfRange();

    return content->elements[index];
}

void Value::addArrayElement (Value element)
{
    // A void value becomes an empty array on its first addition, so a default Value given one
    // element becomes a one-element array.
    if (isVoid())
        *this = createEmptyArray();

    if (! isArray())
        throw wrongKind ("an array", type);

    // size() reports a uint32, so the element count stops at that limit.
    if (content->elements.size() >= std::numeric_limits<uint32_t>::max())
        throw Error ("Too many array elements");

    content->elements.push_back (std::move (element));
}

bool Value::hasObjectMember (std::string_view name) const noexcept
{
    if (! isObject())
        return false;

    for (auto& m : content->members)
        if (m.name == name)
            return true;

    return false;
}

ValueView Value::operator[] (std::string_view name) const
{
    if (isObject())
        for (auto& m : content->members)
            if (m.name == name)
                return m.value;

    // A missing name, or a value that is not an object, gives an empty view, whose value() is a
    // void Value.
    return {};
}

ValueView Value::operator[] (const char* name) const
{
    return operator[] (std::string_view (name != nullptr ? name : ""));
}

void Value::setMember (std::string_view name, Value newValue)
{
    if (! isObject())
        throw wrongKind ("an object", type);

    // Members keep their insertion order, which packing, serialising and equality all follow;
    // setting an existing name replaces its value in place, so names stay unique.
    for (auto& m : content->members)
    {
        if (m.name == name)
        {
            m.value = std::move (newValue);
            return;
        }
    }

    content->members.push_back ({ std::string (name), std::move (newValue) });
}

Value& Value::getMember (std::string_view name)
{
    if (! isObject())
        throw wrongKind ("an object", type);

    for (auto& m : content->members)
        if (m.name == name)
            return m.value;

    // Unlike operator[], a missing member throws here.
    throw Error ("No member \"" + std::string (name) + "\"");
}

const MemberNameAndValue& Value::getObjectMemberAt (uint32_t index) const
{
    if (! isObject())
        throw wrongKind ("an object", type);

    if (index >= content->members.size())
        throwIndexOutOfRange();

    return content->members[index];
}

//==============================================================================
size_t Value::getPackedSize() const
{
    switch (type.getKind())
    {
        case Type::Kind::void_:
            return 0;

        case Type::Kind::bool_:
        case Type::Kind::int32:
        case Type::Kind::int64:
        case Type::Kind::float32:
        case Type::Kind::float64:
            return packedSizeOfPrimitive (type.getKind());

        case Type::Kind::vector:
        {
            for (auto& e : content->elements)
                if (! e.getType().isPrimitive())
                    throw Error ("A vector element holds " + e.getType().getDescription());

            // For example a vector of three float64s takes 3 × 8 = 24 bytes.
            return content->elements.size() * packedSizeOfPrimitive (type.getElementType().getKind());
        }

        case Type::Kind::object:
        {
            size_t total = 0;

            // Members are laid out back to back without padding: an object holding an int32, a
            // float64 and a bool takes 4 + 8 + 4 = 16 bytes.
            for (auto& m : content->members)
                total += m.value.getPackedSize();

            return total;
        }

        case Type::Kind::string:
        case Type::Kind::array:
            // Strings and arrays have no fixed width, so they have no packed form and reach the
            // throw below.
            break;
    }

    throw Error ("A value holding a " + type.getDescription() + " has no packed form");
}

static void writePackedPrimitive (uint8_t*& dest, Type::Kind kind, const Value& v)
{
    switch (kind)
    {
        case Type::Kind::bool_:    writeRaw (dest, v.get<bool>() ? int32_t (1) : int32_t (0)); break;
        case Type::Kind::int32:    writeRaw (dest, v.get<int32_t>()); break;
        case Type::Kind::int64:    writeRaw (dest, v.get<int64_t>()); break;
        case Type::Kind::float32:  writeRaw (dest, v.get<float>()); break;
        case Type::Kind::float64:  writeRaw (dest, v.get<double>()); break;
        default:                   break;
    }
}

static void writePackedValue (uint8_t*& dest, const Value& v)
{
    const auto& type = v.getType();

    if (type.isPrimitive())
    {
        writePackedPrimitive (dest, type.getKind(), v);
    }
    else if (type.isVector())
    {
        auto elementKind = type.getElementType().getKind();

        // Each element is written with the vector's own element kind.
        for (uint32_t i = 0; i < v.size(); ++i)
            writePackedPrimitive (dest, elementKind, v[i]);
    }
    else if (type.isObject())
    {
        for (uint32_t i = 0; i < v.size(); ++i)
            writePackedValue (dest, v.getObjectMemberAt (i).value);
    }
    else if (! type.isVoid())
    {
        throw Error ("A value holding a " + type.getDescription() + " has no packed form");
    }
}

// The destination must hold at least getPackedSize() bytes; nothing here checks that.
void Value::writePacked (void* destination) const
{
    auto* dest = static_cast<uint8_t*> (destination);
    writePackedValue (dest, *this);
}

static void readPackedPrimitive (const uint8_t*& source, Value& v)
{
    auto read = [&source] <typename T> (T result)
    {
        std::memcpy (&result, source, sizeof (T));
        source += sizeof (T);
        return result;
    };

    // The value's current kind decides how many bytes are read, and the value is replaced by a new
    // one of the same kind.
    switch (v.getType().getKind())
    {
        case Type::Kind::bool_:    v = Value (read (int32_t()) != 0); break;
        case Type::Kind::int32:    v = Value (read (int32_t())); break;
        case Type::Kind::int64:    v = Value (read (int64_t())); break;
        case Type::Kind::float32:  v = Value (read (float())); break;
        case Type::Kind::float64:  v = Value (read (double())); break;
        default:                   break;
    }
}

// Reads in place: nothing in the bytes describes the shape, so the value's own vector lengths and
// member order decide what is read and how much.
static void readPackedValue (const uint8_t*& source, Value& v)
{
    const auto& type = v.getType();

    if (type.isPrimitive())
    {
        readPackedPrimitive (source, v);
    }
    else if (type.isVector())
    {
        for (uint32_t i = 0; i < v.size(); ++i)
            readPackedPrimitive (source, v.getElement (i));
    }
    else if (type.isObject())
    {
        // getMember() returns the first member with this name, which is member i because
        // setMember() and deserialise() keep names unique.
        for (uint32_t i = 0; i < v.size(); ++i)
            readPackedValue (source, v.getMember (v.getObjectMemberAt (i).name));
    }
    else if (! type.isVoid())
    {
        throw Error ("A value holding a " + type.getDescription() + " has no packed form");
    }
}

// The source must hold at least getPackedSize() bytes of data laid out by writePacked() for a
// value of this same shape.
void Value::readPacked (const void* source)
{
    auto* src = static_cast<const uint8_t*> (source);
    readPackedValue (src, *this);
}

//==============================================================================
static void serialisePrimitivePayload (std::vector<uint8_t>& out, Type::Kind kind, const Value& v)
{
    switch (kind)
    {
        // Unlike the packed form, a bool takes a single byte here.
        case Type::Kind::bool_:    out.push_back (v.get<bool>() ? 1 : 0); break;
        case Type::Kind::int32:    appendRaw (out, v.get<int32_t>()); break;
        case Type::Kind::int64:    appendRaw (out, v.get<int64_t>()); break;
        case Type::Kind::float32:  appendRaw (out, v.get<float>()); break;
        case Type::Kind::float64:  appendRaw (out, v.get<double>()); break;
        default:                   break;
    }
}

static void serialiseValue (std::vector<uint8_t>& out, const Value& v)
{
    const auto& type = v.getType();
    auto kind = type.getKind();
    // Every value, including one nested in an array or object, starts with its kind byte.
    out.push_back (static_cast<uint8_t> (kind));

    switch (kind)
    {
        case Type::Kind::void_:
            break;

        case Type::Kind::bool_:
        case Type::Kind::int32:
        case Type::Kind::int64:
        case Type::Kind::float32:
        case Type::Kind::float64:
            serialisePrimitivePayload (out, kind, v);
            break;

        case Type::Kind::string:
            appendText (out, v.getString());
            break;

        case Type::Kind::vector:
        {
            auto elementKind = type.getElementType().getKind();
            // Layout: kind, element kind, a uint32 count, then untyped payloads; a vector of two
            // int32s therefore takes 1 + 1 + 4 + 8 = 14 bytes.
            out.push_back (static_cast<uint8_t> (elementKind));
            appendRaw (out, v.size());

            for (uint32_t i = 0; i < v.size(); ++i)
                serialisePrimitivePayload (out, elementKind, v[i]);

            break;
        }

        case Type::Kind::array:
            // Each array element carries its own kind byte, so the elements of one array may have
            // different kinds.
            appendRaw (out, v.size());

            for (uint32_t i = 0; i < v.size(); ++i)
                serialiseValue (out, v[i]);

            break;

        case Type::Kind::object:
            // Layout: the class name, a member count, then each member's name followed by its
            // value.
            appendText (out, type.getObjectClassName());
            appendRaw (out, v.size());

            for (uint32_t i = 0; i < v.size(); ++i)
            {
                auto& member = v.getObjectMemberAt (i);
                appendText (out, member.name);
                serialiseValue (out, member.value);
            }

            break;
    }
}

std::vector<uint8_t> Value::serialise() const
{
    std::vector<uint8_t> out;
    // For example an int32 of 5 serialises to 6 bytes: the format byte, the kind byte and 5 in
    // four little-endian bytes.
    out.push_back (serialisedFormat);
    serialiseValue (out, *this);
    return out;
}

/// Reads the serialised form, checking every length against the bytes that remain.
struct Value::Reader
{
    // position moves toward end and never passes it, because take() checks every step.
    const uint8_t* position;
    const uint8_t* end;

    size_t remaining() const noexcept { return static_cast<size_t> (end - position); }

    [[noreturn]] static void fail (const std::string& problem)
    {
        throw Error ("Malformed serialised value: " + problem);
    }

    const uint8_t* take (size_t numBytes)
    {
        // Comparing against remaining() rather than computing position + numBytes keeps a huge
        // length from overflowing the pointer.
        if (numBytes > remaining())
            fail ("truncated");

        auto* start = position;
        position += numBytes;
        return start;
    }

    template <typename T>
    T read()
    {
        T v;
        std::memcpy (&v, take (sizeof (T)), sizeof (T));
        return v;
    }

    uint8_t readByte() { return read<uint8_t>(); }

    /// A count of items that each take at least `minBytesPerItem` bytes.
    uint32_t readCount (size_t minBytesPerItem)
    {
        auto count = read<uint32_t>();

        // The product is taken in 64 bits so that it cannot overflow; a count that could not fit
        // in the remaining bytes fails before anything is allocated. For example a count of
        // 1,000,000 float64s with 100 bytes left fails here instead of creating a million-element
        // vector.
        if (static_cast<uint64_t> (count) * minBytesPerItem > remaining())
            fail ("count " + std::to_string (count) + " runs past the end");

        return count;
    }

    std::string_view readText()
    {
        auto length = read<uint32_t>();
        // The view points into the input buffer; each caller copies it into a std::string before
        // the buffer can go away.
        auto* start = take (length);
        return { reinterpret_cast<const char*> (start), length };
    }

    Type::Kind readKind()
    {
        auto kind = readByte();

        // Relies on object being the last kind.
        if (kind > static_cast<uint8_t> (Type::Kind::object))
            fail ("unknown kind " + std::to_string (kind));

        return static_cast<Type::Kind> (kind);
    }

    Value readPrimitivePayload (Type::Kind kind)
    {
        switch (kind)
        {
            case Type::Kind::bool_:
            {
                auto b = readByte();

                // Only 0 and 1 are accepted; any other byte fails rather than being read as true.
                if (b > 1)
                    fail ("bool byte " + std::to_string (b));

                return Value (b == 1);
            }

            case Type::Kind::int32:    return Value (read<int32_t>());
            case Type::Kind::int64:    return Value (read<int64_t>());
            case Type::Kind::float32:  return Value (read<float>());
            case Type::Kind::float64:  return Value (read<double>());
            // fail() never returns, so this path needs no return value.
            default:                   fail ("not a primitive kind");
        }
    }

    Value readValue (int depth)
    {
        if (depth > maxNestingDepth)
            fail ("nested too deeply");

        auto kind = readKind();

        switch (kind)
        {
            case Type::Kind::void_:
                return {};

            case Type::Kind::bool_:
            case Type::Kind::int32:
            case Type::Kind::int64:
            case Type::Kind::float32:
            case Type::Kind::float64:
                return readPrimitivePayload (kind);

            case Type::Kind::string:
                return Value (readText());

            case Type::Kind::vector:
            {
                auto elementKind = readKind();

                if (! isPrimitiveKind (elementKind))
                    fail (std::string ("vector of ") + kindName (elementKind));

                auto count = readCount (serialisedSizeOfPrimitive (elementKind));
                // createVector() fills the vector with zeros, and each one is then overwritten in
                // order.
                auto v = createVector (typeOfPrimitiveKind (elementKind), count);

                for (uint32_t i = 0; i < count; ++i)
                    v.getElement (i) = readPrimitivePayload (elementKind);

                return v;
            }

            case Type::Kind::array:
            {
                // Each array element takes at least its kind byte, so the count can be no larger
                // than the bytes that remain.
                auto count = readCount (1);
                auto v = createEmptyArray();

                for (uint32_t i = 0; i < count; ++i)
                    v.addArrayElement (readValue (depth + 1));

                return v;
            }

            case Type::Kind::object:
            {
                auto v = createObject (std::string (readText()));
                // Each member takes at least a four-byte name length plus its value's kind byte.
                auto count = readCount (sizeof (uint32_t) + 1);
                auto& members = v.content->members;
                members.reserve (count);
                // Holds views into the input buffer, which stays alive for the whole call.
                std::unordered_set<std::string_view> names;

                for (uint32_t i = 0; i < count; ++i)
                {
                    auto name = readText();

                    // Rejecting duplicate names keeps the by-name lookups in getMember() and
                    // readPackedValue() unambiguous.
                    if (! names.insert (name).second)
                        fail ("duplicate member \"" + std::string (name) + "\"");

                    auto member = readValue (depth + 1);
                    members.push_back ({ std::string (name), std::move (member) });
                }

                return v;
            }
        }

        // readKind() has already rejected unknown kinds, so this line is never reached with a
        // valid enum value.
        fail ("unknown kind");
    }
};

Value Value::deserialise (const void* data, size_t size)
{
    // Null data with a size of zero goes on to the "empty" failure below.
    if (data == nullptr && size != 0)
        throw Error ("Malformed serialised value: no data");

    auto* bytes = static_cast<const uint8_t*> (data);
    Reader reader { bytes, bytes + size };

    if (size == 0)
        Reader::fail ("empty");

    if (auto format = reader.readByte(); format != serialisedFormat)
        Reader::fail ("unknown format " + std::to_string (format));

    auto result = reader.readValue (0);

    // Trailing bytes are an error, so a value followed by anything else is rejected.
    if (reader.remaining() != 0)
        Reader::fail (std::to_string (reader.remaining()) + " bytes left over");

    return result;
}

//==============================================================================
static bool samePrimitive (Type::Kind kind, const Value& a, const Value& b)
{
    switch (kind)
    {
        case Type::Kind::bool_:    return a.getBool() == b.getBool();
        case Type::Kind::int32:    return a.getInt32() == b.getInt32();
        case Type::Kind::int64:    return a.getInt64() == b.getInt64();
        // Compares bits, so a NaN equals a NaN with the same bits, while +0.0 and -0.0 are
        // unequal.
        case Type::Kind::float32:  return std::bit_cast<uint32_t> (a.getFloat32()) == std::bit_cast<uint32_t> (b.getFloat32());
        case Type::Kind::float64:  return std::bit_cast<uint64_t> (a.getFloat64()) == std::bit_cast<uint64_t> (b.getFloat64());
        default:                   return true;
    }
}

bool Value::operator== (const Value& other) const
{
    if (type != other.type)
        return false;

    if (type.isPrimitive())
        return samePrimitive (type.getKind(), *this, other);

    // With matching types, only void values lack a Content here, and two voids are equal.
    if (! content)
        return true;

    if (content->text != other.content->text
         || content->elements != other.content->elements
         || content->members.size() != other.content->members.size())
        return false;

    for (size_t i = 0; i < content->members.size(); ++i)
        if (content->members[i].name != other.content->members[i].name
             || content->members[i].value != other.content->members[i].value)
            return false;

    return true;
}

//==============================================================================
const Value& ValueView::value() const noexcept
{
    // A static void Value lets an empty view still return a reference.
    static const Value voidValue;
    return target != nullptr ? *target : voidValue;
}

Value createObject (std::string className)
{
    Value v;
    v.type = Type::createObject (std::move (className));
    v.content = std::make_unique<Value::Content>();
    return v;
}

Value createEmptyArray()
{
    Value v;
    v.type = Type::createArray();
    v.content = std::make_unique<Value::Content>();
    return v;
}

Value createZero (const Type& type)
{
    switch (type.getKind())
    {
        case Type::Kind::bool_:    return Value (false);
        case Type::Kind::int32:    return Value (int32_t (0));
        case Type::Kind::int64:    return Value (int64_t (0));
        case Type::Kind::float32:  return Value (0.0f);
        case Type::Kind::float64:  return Value (0.0);
        // Non-primitive types give a void Value.
        default:                   return {};
    }
}

Value createVector (Type elementType, uint32_t numElements)
{
    Value v;
    v.type = Type::createVector (elementType, numElements);
    v.content = std::make_unique<Value::Content>();
    // Each slot gets a zero of the element type, so the new vector has its full length at once.
    v.content->elements.assign (numElements, createZero (elementType));
    return v;
}

} // namespace choc::value

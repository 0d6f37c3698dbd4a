#pragma once

// The runtime's one value type: void, bool, int32, int64, float32, float64, string, vector (fixed
// count of one primitive element type), array (any elements) and object (ordered named members,
// optional class name). A Value owns its content; a ValueView is a non-owning read view of one.
//
// Copying a Value of a primitive type never allocates, so primitive Values may be built and passed
// on the audio thread.

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace choc::value
{

class Value;
class ValueView;

/// Thrown for a wrong-kind access, a missing member or element, or bytes that don't deserialise.
struct Error : public std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Type
{
public:
    enum class Kind : uint8_t { void_, bool_, int32, int64, float32, float64, string, vector, array, object };

    Type() = default; // void

    static Type createBool();
    static Type createInt32();
    static Type createInt64();
    static Type createFloat32();
    static Type createFloat64();
    static Type createString();
    /// A vector of `numElements` items of one primitive type (bool, integer or float).
    static Type createVector (Type elementType, uint32_t numElements);
    /// An array whose elements may each have any type.
    static Type createArray();
    static Type createObject (std::string className = {});

    Kind getKind() const noexcept { return kind; }

    bool isVoid() const noexcept     { return kind == Kind::void_; }
    bool isBool() const noexcept     { return kind == Kind::bool_; }
    bool isInt32() const noexcept    { return kind == Kind::int32; }
    bool isInt64() const noexcept    { return kind == Kind::int64; }
    bool isInt() const noexcept      { return isInt32() || isInt64(); }
    bool isFloat32() const noexcept  { return kind == Kind::float32; }
    bool isFloat64() const noexcept  { return kind == Kind::float64; }
    bool isFloat() const noexcept    { return isFloat32() || isFloat64(); }
    bool isNumber() const noexcept   { return isInt() || isFloat(); }
    bool isString() const noexcept   { return kind == Kind::string; }
    bool isVector() const noexcept   { return kind == Kind::vector; }
    bool isArray() const noexcept    { return kind == Kind::array; }
    bool isObject() const noexcept   { return kind == Kind::object; }
    bool isPrimitive() const noexcept { return isBool() || isNumber(); }

    /// Vector element type (void for anything else).
    Type getElementType() const;
    /// Vector element count (0 for anything else).
    uint32_t getNumElements() const noexcept { return numElements; }

    const std::string& getObjectClassName() const noexcept { return className; }
    /// True for an object whose class name contains `text`.
    bool isObjectWithClassNameContaining (std::string_view text) const noexcept;

    bool operator== (const Type&) const;
    bool operator!= (const Type& other) const { return ! operator== (other); }

    /// A short description, e.g. "float32", "vector<float32, 2>", "object Tempo".
    std::string getDescription() const;

private:
    Kind kind = Kind::void_;
    Kind elementKind = Kind::void_;
    uint32_t numElements = 0;
    std::string className;
};

/// One member of an object.
struct MemberNameAndValue;

class Value
{
public:
    Value() noexcept; // void
    Value (bool);
    Value (int32_t);
    Value (int64_t);
    Value (float);
    Value (double);
    Value (std::string);
    Value (std::string_view);
    Value (const char*);
    Value (const ValueView&);

    Value (const Value&);
    Value (Value&&) noexcept;
    Value& operator= (const Value&);
    Value& operator= (Value&&) noexcept;
    ~Value();

    const Type& getType() const noexcept { return type; }

    bool isVoid() const noexcept      { return type.isVoid(); }
    bool isBool() const noexcept      { return type.isBool(); }
    bool isInt32() const noexcept     { return type.isInt32(); }
    bool isInt64() const noexcept     { return type.isInt64(); }
    bool isInt() const noexcept       { return type.isInt(); }
    bool isFloat32() const noexcept   { return type.isFloat32(); }
    bool isFloat64() const noexcept   { return type.isFloat64(); }
    bool isFloat() const noexcept     { return type.isFloat(); }
    bool isNumber() const noexcept    { return type.isNumber(); }
    bool isString() const noexcept    { return type.isString(); }
    bool isVector() const noexcept    { return type.isVector(); }
    bool isArray() const noexcept     { return type.isArray(); }
    bool isObject() const noexcept    { return type.isObject(); }

    /// Exact-kind accessors: throw Error when the value is of another kind.
    bool getBool() const;
    int32_t getInt32() const;
    int64_t getInt64() const;
    float getFloat32() const;
    double getFloat64() const;
    std::string_view getString() const;

    /// Numeric read converting between the numeric kinds and bool (T: bool, an integer or a float type);
    /// throws Error for a non-numeric value. Reads into an integer type clamp to its range (NaN gives 0);
    /// a number read as bool is true when it is not zero. T may also be std::string or std::string_view,
    /// which read a string value.
    template <typename T> T get() const;
    /// As get(), but gives `defaultValue` for a value that isn't numeric (or, for std::string, a string).
    template <typename T> T getWithDefault (T defaultValue) const;

    /// Elements of a vector or array, or members of an object.
    uint32_t size() const noexcept;
    /// Element of a vector or array; throws Error when out of range or not a vector or array.
    ValueView operator[] (uint32_t index) const;
    /// The same for any integer index type (so that `v[0]` and `v[someSize]` pick this, not the name).
    template <std::integral Index> ValueView operator[] (Index index) const;
    /// Mutable element of a vector or array.
    Value& getElement (uint32_t index);
    /// Appends to an array (a void Value becomes an empty array first).
    void addArrayElement (Value);

    /// Object members; looking up a missing member gives a void view.
    bool hasObjectMember (std::string_view name) const noexcept;
    ValueView operator[] (std::string_view name) const;
    ValueView operator[] (const char* name) const;
    /// Sets a member, replacing one of the same name in place or appending a new one.
    /// Throws Error when the value is not an object.
    void setMember (std::string_view name, Value);
    /// Mutable member; throws Error when there is no such member.
    Value& getMember (std::string_view name);
    const std::string& getObjectClassName() const noexcept { return type.getObjectClassName(); }
    const MemberNameAndValue& getObjectMemberAt (uint32_t index) const;

    /// Raw little-endian packed form of a value made of primitives (bool as 4 bytes, vector elements
    /// in order, object members in order, no padding): what an engine slot takes as event data.
    /// Throws Error for a value that holds strings or arrays.
    size_t getPackedSize() const;
    /// Writes getPackedSize() bytes; allocates nothing.
    void writePacked (void* destination) const;
    /// Replaces the content with getPackedSize() bytes of packed data for a value of this shape
    /// (the inverse of writePacked). Throws Error for a value that holds strings or arrays.
    void readPacked (const void* source);

    /// Our own self-describing binary form; round-trips every value. Saved states hold these bytes,
    /// so the layout never changes. All integers are little-endian; u32 is an unsigned 32-bit count
    /// or length. The bytes are one format byte (1) followed by one encoded value:
    ///
    ///   encoded value = kind byte, then the payload of that kind:
    ///     0 void     no payload
    ///     1 bool     1 byte, 0 or 1
    ///     2 int32    4 bytes
    ///     3 int64    8 bytes
    ///     4 float32  4 bytes, IEEE-754 bits
    ///     5 float64  8 bytes, IEEE-754 bits
    ///     6 string   u32 byte length, then the bytes (any bytes, zeros included)
    ///     7 vector   element kind byte (1 to 5), u32 element count, then each element's payload
    ///                as above (no kind byte per element)
    ///     8 array    u32 element count, then each element as an encoded value
    ///     9 object   class name (u32 length + bytes), u32 member count, then per member its name
    ///                (u32 length + bytes) and an encoded value
    std::vector<uint8_t> serialise() const;
    /// Reads what serialise() wrote; throws Error for truncated or malformed bytes (an unknown format
    /// or kind byte, a bool byte other than 0 or 1, a length or count running past the end, duplicate
    /// member names, nesting over 1000 levels deep) and for bytes left over after the value. It never
    /// reads past `size` bytes.
    static Value deserialise (const void* data, size_t size);

    /// Same type and same content; floats compare by their bits (so NaN equals the same NaN).
    bool operator== (const Value&) const;
    bool operator!= (const Value& other) const { return ! operator== (other); }

    void swap (Value&) noexcept;

private:
    friend class ValueView;
    friend Value createObject (std::string);
    friend Value createEmptyArray();
    friend Value createVector (Type, uint32_t);
    struct Content;
    struct Reader;

    [[noreturn]] void throwNotNumeric() const;
    [[noreturn]] static void throwIndexOutOfRange();

    Type type;
    union Primitive
    {
        bool boolValue;
        int32_t int32Value;
        int64_t int64Value = 0;
        float float32Value;
        double float64Value;
    };
    Primitive primitive;
    std::unique_ptr<Content> content; // strings, elements and members
};

struct MemberNameAndValue
{
    std::string name;
    Value value;
};

/// A non-owning read view of a Value, valid while that Value lives and is not modified.
/// A default view (or the view of a missing member) reads as void.
class ValueView
{
public:
    ValueView() noexcept = default;
    ValueView (const Value& v) noexcept : target (&v) {}

    /// The viewed value (a shared void Value for a default view).
    const Value& value() const noexcept;
    operator const Value&() const noexcept { return value(); }
    const Value* operator->() const noexcept { return &value(); }
    const Type& getType() const noexcept { return value().getType(); }

    ValueView operator[] (std::string_view name) const { return value()[name]; }
    ValueView operator[] (const char* name) const      { return value()[name]; }
    template <std::integral Index> ValueView operator[] (Index index) const { return value()[index]; }

private:
    const Value* target = nullptr;
};

Value createObject (std::string className = {});
Value createEmptyArray();
/// A vector of `numElements` zero items of the given primitive type.
Value createVector (Type elementType, uint32_t numElements);
/// The zero (false, 0) of a primitive type; void for any other type.
Value createZero (const Type& primitiveType);


//==============================================================================
// Template members

namespace detail
{
    /// A numeric conversion that never invokes undefined behaviour: integer targets clamp, NaN gives 0.
    template <typename Target, typename Source>
    Target convertNumber (Source v) noexcept
    {
        if constexpr (std::is_same_v<Target, bool>)
        {
            return v != 0;
        }
        else if constexpr (std::is_floating_point_v<Target>)
        {
            return static_cast<Target> (v);
        }
        else if constexpr (std::is_floating_point_v<Source>)
        {
            constexpr auto low = static_cast<Source> (std::numeric_limits<Target>::min());
            constexpr auto high = static_cast<Source> (std::numeric_limits<Target>::max());

            if (v != v)      return 0;
            if (v <= low)    return std::numeric_limits<Target>::min();
            if (v >= high)   return std::numeric_limits<Target>::max();
            return static_cast<Target> (v);
        }
        else
        {
            if (std::cmp_less (v, std::numeric_limits<Target>::min()))     return std::numeric_limits<Target>::min();
            if (std::cmp_greater (v, std::numeric_limits<Target>::max()))  return std::numeric_limits<Target>::max();
            return static_cast<Target> (v);
        }
    }
}

template <typename T>
T Value::get() const
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
    {
        return T (getString());
    }
    else
    {
        static_assert (std::is_arithmetic_v<T>, "get<T> reads bool, integer, float or string types");

        switch (type.getKind())
        {
            case Type::Kind::bool_:    return detail::convertNumber<T> (primitive.boolValue ? 1 : 0);
            case Type::Kind::int32:    return detail::convertNumber<T> (primitive.int32Value);
            case Type::Kind::int64:    return detail::convertNumber<T> (primitive.int64Value);
            case Type::Kind::float32:  return detail::convertNumber<T> (primitive.float32Value);
            case Type::Kind::float64:  return detail::convertNumber<T> (primitive.float64Value);
            default:                   throwNotNumeric();
        }
    }
}

template <typename T>
T Value::getWithDefault (T defaultValue) const
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
        return isString() ? T (getString()) : defaultValue;
    else
        return type.isPrimitive() ? get<T>() : defaultValue;
}

template <std::integral Index>
ValueView Value::operator[] (Index index) const
{
    if (! std::in_range<uint32_t> (index))
        throwIndexOutOfRange();

    return operator[] (static_cast<uint32_t> (index));
}

} // namespace choc::value

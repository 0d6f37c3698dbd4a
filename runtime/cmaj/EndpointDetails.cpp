/*
 * Turns the endpoint lists of an engine's program details into EndpointDetails and answers
 * questions about them. readEndpoint reads one endpoint object, and readDataType turns each data
 * type description, recursively for arrays and objects, into a type and a zero value of that type,
 * pushed in pairs so dataTypes and zeroValues always have the same length. Any description it
 * cannot read throws std::runtime_error naming the endpoint, which ends the whole list read. The
 * remaining functions look up endpoints and count their audio channels.
 */
#include "cmaj/EndpointDetails.h"

#include <stdexcept>

namespace cmaj
{

namespace
{
    using choc::value::Type;
    using choc::value::Value;
    using choc::value::ValueView;

    [[noreturn]] void throwBadType (std::string_view endpointID)
    {
        throw std::runtime_error ("Unreadable data type for endpoint \"" + std::string (endpointID) + "\"");
    }

    // An unknown name gives a void type, which callers take to mean the name is not a primitive.
    Type readPrimitiveType (std::string_view name)
    {
        if (name == "bool")     return Type::createBool();
        if (name == "int32")    return Type::createInt32();
        if (name == "int64")    return Type::createInt64();
        if (name == "float32")  return Type::createFloat32();
        if (name == "float64")  return Type::createFloat64();
        return {};
    }

    /// Reads one data type description into its type and a zero value of it.
    void readDataType (const Value& description, std::string_view endpointID, Type& type, Value& zero)
    {
        if (! description.isObject() || ! description["type"]->isString())
            throwBadType (endpointID);

        auto name = description["type"]->getString();

        // A void type has a void zero: an event that carries no data.
        if (name == "void")    { type = {}; zero = {}; return; }
        if (name == "string")  { type = Type::createString(); zero = Value (std::string()); return; }

        if (auto primitive = readPrimitiveType (name); ! primitive.isVoid())
        {
            type = primitive;
            zero = choc::value::createZero (primitive);
            return;
        }

        if (name == "vector")
        {
            auto& element = description["element"].value();
            // A missing size reads as -1 and is refused, so a vector needs 1 to 65536 elements;
            // {"type": "vector", "element": {"type": "float32"}, "size": 2} gives a float32 vector
            // of 2.
            auto size = description["size"]->getWithDefault<int64_t> (-1);
            auto elementType = element.isObject() && element["type"]->isString()
                                 ? readPrimitiveType (element["type"]->getString()) : Type();

            if (elementType.isVoid() || size <= 0 || size > 0x10000)
                throwBadType (endpointID);

            type = Type::createVector (elementType, static_cast<uint32_t> (size));
            zero = choc::value::createVector (elementType, static_cast<uint32_t> (size));
            return;
        }

        if (name == "array")
        {
            auto size = description["size"]->getWithDefault<int64_t> (-1);

            // Unlike a vector, an array may have 0 elements, giving an empty zero array.
            if (size < 0 || size > 0x10000)
                throwBadType (endpointID);

            Type elementType;
            Value elementZero;
            readDataType (description["element"], endpointID, elementType, elementZero);

            // The type is a plain array type, so the element type lives only in the zero value:
            // size 3 of int32 gives a zero of three int32 zeros.
            type = Type::createArray();
            zero = choc::value::createEmptyArray();

            for (int64_t i = 0; i < size; ++i)
                zero.addArrayElement (elementZero);

            return;
        }

        if (name == "object")
        {
            auto className = description["class"]->getWithDefault<std::string> ({});
            // The type records only the class name, so the members shape only the zero value, in
            // the order they are listed.
            type = Type::createObject (className);
            zero = choc::value::createObject (className);

            auto& members = description["members"].value();

            // Members may be absent, giving an object with no members, but anything other than an
            // object throws.
            if (! members.isVoid() && ! members.isObject())
                throwBadType (endpointID);

            for (uint32_t i = 0; i < members.size(); ++i)
            {
                auto& member = members.getObjectMemberAt (i);
                Type memberType;
                Value memberZero;
                readDataType (member.value, endpointID, memberType, memberZero);
                zero.setMember (member.name, std::move (memberZero));
            }

            return;
        }

        throwBadType (endpointID);
    }

    EndpointType readEndpointType (std::string_view text)
    {
        if (text == "stream")  return EndpointType::stream;
        if (text == "value")   return EndpointType::value;
        if (text == "event")   return EndpointType::event;
        return EndpointType::unknown;
    }

    EndpointDetails readEndpoint (const Value& object, bool isInput)
    {
        if (! object.isObject())
            throw std::runtime_error ("An endpoint list must hold endpoint objects");

        EndpointDetails e;
        e.endpointID = object["endpointID"]->getWithDefault<std::string> ({});

        // A missing "endpointID" reads as empty, so both cases are refused.
        if (e.endpointID.empty())
            throw std::runtime_error ("An endpoint has no \"endpointID\"");

        e.isInput = isInput;
        e.endpointType = readEndpointType (object["endpointType"]->getWithDefault<std::string_view> ({}));
        e.annotation = object["annotation"].value();
        e.purpose = object["purpose"]->getWithDefault<std::string> ({});

        auto addType = [&] (const Value& description)
        {
            Type type;
            Value zero;
            readDataType (description, e.endpointID, type, zero);
            e.dataTypes.push_back (std::move (type));
            e.zeroValues.push_back (std::move (zero));
        };

        // "dataTypes" as an array wins over "dataType"; with neither, the endpoint has no data
        // types.
        if (auto& types = object["dataTypes"].value(); types.isArray())
        {
            for (uint32_t i = 0; i < types.size(); ++i)
                addType (types[i]);
        }
        else if (auto& type = object["dataType"].value(); ! type.isVoid())
        {
            addType (type);
        }

        return e;
    }
}

bool EndpointDetails::isParameter() const noexcept
{
    return isInput && (isEvent() || isValue()) && purpose == "parameter";
}

bool EndpointDetails::isMIDI() const noexcept
{
    // The purpose that counts depends on direction: an output with the purpose "midi in" is not
    // MIDI.
    return isEvent() && purpose == (isInput ? "midi in" : "midi out");
}

Type EndpointDetails::getFrameType() const
{
    return isStream() && ! dataTypes.empty() ? dataTypes.front() : Type();
}

uint32_t EndpointDetails::getNumAudioChannels() const
{
    auto frameType = getFrameType();

    // Both float32 and float64 count as float: a stream of a float32 vector of 2 gives 2 channels,
    // and a stream of an int32 vector of 2 gives 0.
    if (frameType.isFloat())
        return 1;

    if (frameType.isVector() && frameType.getElementType().isFloat())
        return frameType.getNumElements();

    return 0;
}

int EndpointDetails::findDataTypeIndex (const Type& type) const noexcept
{
    // With equal types listed twice, the first index is returned.
    for (size_t i = 0; i < dataTypes.size(); ++i)
        if (dataTypes[i] == type)
            return static_cast<int> (i);

    return -1;
}

EndpointDetailsList readEndpointList (const ValueView& list, bool areInputs)
{
    auto& array = list.value();

    if (array.isVoid())
        return {};

    if (! array.isArray())
        throw std::runtime_error ("An endpoint list must be an array");

    EndpointDetailsList result;
    result.reserve (array.size());

    // One unreadable endpoint throws for the whole list, so a partial list is never returned.
    for (uint32_t i = 0; i < array.size(); ++i)
        result.push_back (readEndpoint (array[i], areInputs));

    return result;
}

uint32_t countAudioChannels (const EndpointDetailsList& list)
{
    uint32_t total = 0;

    for (auto& e : list)
        total += e.getNumAudioChannels();

    return total;
}

const EndpointDetails* findEndpoint (const EndpointDetailsList& list, std::string_view endpointID) noexcept
{
    // With duplicate IDs the first wins; the pointer goes into the list and stays valid only while
    // the list is not resized.
    for (auto& e : list)
        if (e.endpointID == endpointID)
            return &e;

    return nullptr;
}

} // namespace cmaj

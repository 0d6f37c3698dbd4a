/*
 * Reads JSON text through nlohmann ordered_json and converts the result to choc values; writing
 * uses its own Writer rather than the library. parse runs the library parser with a callback that
 * aborts past a nesting limit, then walks the finished tree recursively with toValue. Library and
 * depth failures both leave parse as std::runtime_error. toString drives a Writer that appends
 * into one string, recursing through write and writeList, with the depth used only for
 * indentation.
 */
#include "choc/JSON.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace choc::json
{

namespace
{
    using Json = nlohmann::ordered_json;

    /// Deeper documents are refused rather than risk the stack while converting them.
    constexpr int maxNestingDepth = 1000;

    // A private type, so parse's catch clauses can tell the depth callback's abort apart from the
    // parser's own errors.
    struct TooDeep : std::exception {};

    // Recursion depth here is bounded by the nesting check in parse, since deeper text is refused
    // before conversion starts.
    value::Value toValue (const Json& j)
    {
        switch (j.type())
        {
            case Json::value_t::null:            return {};
            case Json::value_t::boolean:         return value::Value (j.get<bool>());
            case Json::value_t::number_integer:  return value::Value (j.get<int64_t>());
            case Json::value_t::number_float:    return value::Value (j.get<double>());
            case Json::value_t::string:          return value::Value (j.get_ref<const std::string&>());

            case Json::value_t::number_unsigned:
            {
                auto n = j.get<uint64_t>();

                // Unsigned numbers up to the int64 maximum stay integral; larger ones, such as
                // 18446744073709551615, become float64 and lose exactness beyond 53 bits.
                if (n <= static_cast<uint64_t> (std::numeric_limits<int64_t>::max()))
                    return value::Value (static_cast<int64_t> (n));

                return value::Value (static_cast<double> (n));
            }

            case Json::value_t::array:
            {
                auto result = value::createEmptyArray();

                for (auto& element : j)
                    result.addArrayElement (toValue (element));

                return result;
            }

            case Json::value_t::object:
            {
                auto result = value::createObject();

                // ordered_json iterates members in insertion order, so objects keep the order they
                // had in the text.
                for (auto& [name, member] : j.items())
                    result.setMember (name, toValue (member));

                return result;
            }

            // Parse's callback never discards, and JSON text has no binary kind; both fall out as
            // void.
            case Json::value_t::binary:
            case Json::value_t::discarded:
                break;
        }

        return {};
    }

    /// The parser's message without its "[json.exception.parse_error.101] " prefix.
    std::string describeParseError (const std::exception& e)
    {
        std::string_view message (e.what());

        // Only a message starting with the library's bracketed tag is trimmed, up to and including
        // its "] "; other messages are kept whole, and either way "JSON " is put in front.
        if (message.starts_with ("[json.exception."))
            if (auto close = message.find ("] "); close != std::string_view::npos)
                message.remove_prefix (close + 2);

        return "JSON " + std::string (message);
    }

    void appendEscapedQuoted (std::string& out, std::string_view text)
    {
        static constexpr char hexDigits[] = "0123456789abcdef";
        out += '"';

        for (char c : text)
        {
            switch (c)
            {
                case '"':   out += "\\\""; break;
                case '\\':  out += "\\\\"; break;
                case '\b':  out += "\\b"; break;
                case '\f':  out += "\\f"; break;
                case '\n':  out += "\\n"; break;
                case '\r':  out += "\\r"; break;
                case '\t':  out += "\\t"; break;

                default:
                    if (static_cast<unsigned char> (c) < 0x20)
                    {
                        out += "\\u00";
                        out += hexDigits[(c >> 4) & 0xf];
                        out += hexDigits[c & 0xf];
                    }
                    else
                    {
                        // Bytes of 0x80 and above are copied unchanged, so UTF-8 sequences pass
                        // through intact.
                        out += c;
                    }

                    break;
            }
        }

        out += '"';
    }

    /// The shortest text that reads back as the same double, keeping a ".0" on integral values.
    void appendDouble (std::string& out, double v)
    {
        if (! std::isfinite (v))
        {
            // JSON has no literal for NaN or infinity; such a value reads back as void.
            out += "null";
            return;
        }

        char buffer[64];
        // to_chars with no format gives the shortest text that round-trips; 64 bytes is more than
        // any double needs.
        auto result = std::to_chars (buffer, buffer + sizeof (buffer), v);
        std::string_view text (buffer, static_cast<size_t> (result.ptr - buffer));
        out += text;

        // E.g. 1.0 gives "1" and becomes "1.0"; 2.5 stays as is; 1e+20 keeps its exponent and gets
        // no ".0".
        if (text.find_first_of (".e") == std::string_view::npos)
            out += ".0";
    }

    struct Writer
    {
        std::string out;
        bool useLineBreaks;

        // Indents two spaces per level; in single-line mode it writes nothing, so separators alone
        // supply the spacing.
        void newLine (int depth)
        {
            if (useLineBreaks)
            {
                out += '\n';
                out.append (static_cast<size_t> (depth) * 2, ' ');
            }
        }

        // Items are separated by a comma and then either a line break at the item depth or a
        // single space, giving "1, 2" on one line.
        void separator (int depth)
        {
            out += ',';

            if (useLineBreaks)
                newLine (depth);
            else
                out += ' ';
        }

        template <typename WriteItem>
        void writeList (char open, char close, uint32_t count, int depth, WriteItem&& writeItem)
        {
            out += open;

            // An empty list is written as just its brackets, e.g. "[]", with no line break inside.
            if (count > 0)
            {
                newLine (depth + 1);

                for (uint32_t i = 0; i < count; ++i)
                {
                    if (i > 0)
                        separator (depth + 1);

                    writeItem (i);
                }

                // Items sit at depth + 1 and the closing bracket returns to depth, so {"a": 1}
                // with line breaks becomes "{", "  \"a\": 1", "}" on three lines.
                newLine (depth);
            }

            out += close;
        }

        void write (const value::Value& v, int depth)
        {
            switch (v.getType().getKind())
            {
                case value::Type::Kind::void_:    out += "null"; break;
                case value::Type::Kind::bool_:    out += v.getBool() ? "true" : "false"; break;
                case value::Type::Kind::int32:    out += std::to_string (v.getInt32()); break;
                case value::Type::Kind::int64:    out += std::to_string (v.getInt64()); break;
                case value::Type::Kind::float32:  appendDouble (out, static_cast<double> (v.getFloat32())); break;
                case value::Type::Kind::float64:  appendDouble (out, v.getFloat64()); break;
                case value::Type::Kind::string:   appendEscapedQuoted (out, v.getString()); break;

                case value::Type::Kind::vector:
                case value::Type::Kind::array:
                    // Vectors and arrays are both written as JSON arrays, element by element.
                    writeList ('[', ']', v.size(), depth, [&] (uint32_t i) { write (v[i], depth + 1); });
                    break;

                case value::Type::Kind::object:
                    // Members are written in their stored index order, with names escaped like any
                    // string.
                    writeList ('{', '}', v.size(), depth, [&] (uint32_t i)
                    {
                        auto& member = v.getObjectMemberAt (i);
                        appendEscapedQuoted (out, member.name);
                        out += ": ";
                        write (member.value, depth + 1);
                    });
                    break;
            }
        }
    };
}

value::Value parse (std::string_view text)
{
    try
    {
        // Called for each parse event with the current depth; returning true keeps every element,
        // so only the throw ends parsing early.
        auto rejectDeepNesting = [] (int depth, Json::parse_event_t, Json&)
        {
            if (depth > maxNestingDepth)
                throw TooDeep();

            return true;
        };

        // The whole text is parsed before conversion, so toValue only ever sees documents within
        // the depth limit.
        return toValue (Json::parse (text.begin(), text.end(), rejectDeepNesting));
    }
    catch (const TooDeep&)
    {
        // The message states the limit, e.g. "JSON nested more than 1000 levels deep".
        throw std::runtime_error ("JSON nested more than " + std::to_string (maxNestingDepth) + " levels deep");
    }
    catch (const Json::exception& e)
    {
        // Library errors are rewritten through describeParseError; exceptions of any other type
        // pass through unchanged.
        throw std::runtime_error (describeParseError (e));
    }
}

std::string toString (const value::ValueView& v, bool useLineBreaks)
{
    // The root value is written at depth 0, so single-line output has no leading or trailing
    // whitespace.
    Writer writer { {}, useLineBreaks };
    writer.write (v.value(), 0);
    return std::move (writer.out);
}

std::string getEscapedQuotedString (std::string_view text)
{
    std::string out;
    // Uses the same escaping as strings and member names in toString, so the literal matches the
    // writer's output.
    appendEscapedQuoted (out, text);
    return out;
}

} // namespace choc::json

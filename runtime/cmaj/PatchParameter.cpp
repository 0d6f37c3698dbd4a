/*
 * Models one patch parameter, built from the annotation of an endpoint. Incoming values are
 * snapped to options or steps and clamped to the range. Each value is stored atomically, converted
 * to the endpoint's data type and posted to the performer, with optional retries while the queue
 * is full. A successful change calls valueChanged and posts at most one pending change
 * announcement per parameter; takeChangeAnnouncement clears that flag so the next change can post
 * again. Values also convert to and from display text, using the annotation's "text" list or
 * format pattern.
 */
#include "cmaj/PatchParameter.h"
#include "cmaj/CNumericLocale.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace cmaj
{

namespace
{
    // "a||b" gives "a", "" and "b", and a text with no bar gives one item holding the whole text.
    std::vector<std::string> splitAtBars (std::string_view text)
    {
        std::vector<std::string> items;

        for (;;)
        {
            auto bar = text.find ('|');
            items.emplace_back (text.substr (0, bar));

            if (bar == std::string_view::npos)
                return items;

            text.remove_prefix (bar + 1);
        }
    }

    std::string_view trimWhitespace (std::string_view text)
    {
        constexpr std::string_view whitespace = " \t\n\v\f\r";
        auto start = text.find_first_not_of (whitespace);

        if (start == std::string_view::npos)
            return {};

        return text.substr (start, text.find_last_not_of (whitespace) - start + 1);
    }

    // Only ASCII letters are folded; every other byte is kept as it is.
    std::string toLowerCase (std::string_view text)
    {
        std::string result (text);

        for (auto& c : result)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');

        return result;
    }

    /// Fills every printf-style conversion of a pattern with the value, each given the argument type
    /// its conversion needs; anything that isn't a plain numeric conversion stays as literal text.
    std::string fillPattern (std::string_view pattern, double value)
    {
        std::string result;

        for (size_t i = 0; i < pattern.size();)
        {
            if (pattern[i] != '%')
            {
                result += pattern[i++];
                continue;
            }

            if (i + 1 < pattern.size() && pattern[i + 1] == '%')
            {
                result += '%';
                i += 2;
                continue;
            }

            auto end = i + 1;
            auto skip = [&] (std::string_view chars) { while (end < pattern.size() && chars.find (pattern[end]) != std::string_view::npos) ++end; };
            skip ("-+ #0");
            skip ("0123456789");

            if (end < pattern.size() && pattern[end] == '.')
            {
                ++end;
                skip ("0123456789");
            }

            // A conversion that runs to the end, is longer than 16 characters or isn't numeric
            // (such as "%s") copies just the "%" and continues, so the rest is copied as literal
            // text.
            if (end >= pattern.size() || end - i > 16 || std::string_view ("diuxXofFeEgGaA").find (pattern[end]) == std::string_view::npos)
            {
                result += pattern[i++];
                continue;
            }

            std::string spec (pattern.substr (i, end + 1 - i));
            auto conversion = pattern[end];
            char buffer[512];
            int length;
            ScopedCNumericLocale cLocale;

            if (conversion == 'd' || conversion == 'i')
            {
                // "ll" goes in before the conversion letter, so "%03d" becomes "%03lld"; a value
                // of 2.6 rounds to 3 and prints "003".
                spec.insert (spec.size() - 1, "ll");
                length = std::snprintf (buffer, sizeof (buffer), spec.c_str(), static_cast<long long> (std::llround (value)));
            }
            else if (conversion == 'u' || conversion == 'x' || conversion == 'X' || conversion == 'o')
            {
                spec.insert (spec.size() - 1, "ll");
                length = std::snprintf (buffer, sizeof (buffer), spec.c_str(), static_cast<unsigned long long> (std::llround (value)));
            }
            else
            {
                // Floating conversions receive the double itself, so "%.1f dB" with 3.14159 prints
                // "3.1 dB".
                length = std::snprintf (buffer, sizeof (buffer), spec.c_str(), value);
            }

            // snprintf returns the length it would have written, so the append is capped to what
            // the buffer actually holds.
            if (length > 0)
                result.append (buffer, std::min (static_cast<size_t> (length), sizeof (buffer) - 1));

            i = end + 1;
        }

        return result;
    }
}

std::string formatFloatValue (float value)
{
    // Negative zero also compares equal to 0, so it prints as "0.0".
    if (value == 0)
        return "0.0";

    char buffer[64];
    // Scientific form gives the shortest digits that read back as the same float. For example,
    // 100.0f gives "1e+02", which is expanded below.
    auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific);
    std::string_view text (buffer, static_cast<size_t> (end - buffer));

    auto exponentStart = text.find ('e');

    if (error != std::errc() || exponentStart == std::string_view::npos)
        return std::string (text); // inf or nan

    std::string result;
    auto mantissa = text.substr (0, exponentStart);

    if (mantissa.front() == '-')
    {
        result = "-";
        mantissa.remove_prefix (1);
    }

    std::string digits;

    for (auto c : mantissa)
        if (c != '.')
            digits += c;

    auto exponent = std::atoi (std::string (text.substr (exponentStart + 1)).c_str());
    auto numDigits = static_cast<int> (digits.size());
    // Worked cases: "1e+02" has one digit and pointPosition 3, giving "100.0". "1.5e+00" has
    // pointPosition 1, giving "1.5". "1e-03" has pointPosition -2, giving "0.001". "1e-07" has
    // pointPosition -6, so it stays scientific as "1e-7".
    auto pointPosition = exponent + 1; // digits before the decimal point

    if (pointPosition >= numDigits && pointPosition <= 21)
        return result + digits + std::string (size_t (pointPosition - numDigits), '0') + ".0";

    if (pointPosition > 0 && pointPosition <= 21)
        return result + digits.substr (0, size_t (pointPosition)) + "." + digits.substr (size_t (pointPosition));

    if (pointPosition <= 0 && pointPosition > -6)
        return result + "0." + std::string (size_t (-pointPosition), '0') + digits;

    result += digits.front();

    if (numDigits > 1)
        result.append (".").append (digits, 1);

    return result + "e" + std::to_string (exponent);
}

PatchParameter::PatchParameter (std::shared_ptr<AudioMIDIPerformer> p, const EndpointDetails& endpoint)
    : endpointID (endpoint.endpointID),
      endpointHandle (endpoint.handle),
      performer (std::move (p)),
      isValueEndpoint (endpoint.isValue()),
      endpointDataType (endpoint.dataTypes.empty() ? choc::value::Type::createFloat32() : endpoint.dataTypes.front())
{
    auto& annotation = endpoint.annotation;

    // Annotation values of the wrong type fall back to the given defaults instead of failing.
    auto readNumber = [&] (const char* key, float defaultValue)
    {
        auto& v = annotation[key].value();
        return v.isNumber() ? v.get<float>() : defaultValue;
    };

    auto readFlag = [&] (const char* key, bool defaultValue)
    {
        auto& v = annotation[key].value();
        return v.isBool() ? v.getBool() : defaultValue;
    };

    auto readText = [&] (const char* key) { return annotation[key]->getWithDefault<std::string> ({}); };

    name = readText ("name");

    // A parameter with no "name" shows its endpoint ID.
    if (name.empty())
        name = endpointID;

    unit = readText ("unit");
    group = readText ("group");
    minValue = readNumber ("min", 0.0f);
    maxValue = readNumber ("max", 1.0f);
    step = readNumber ("step", 0.0f);
    // Without "init", the default value is the minimum.
    defaultValue = readNumber ("init", minValue);

    if (auto text = readText ("text"); ! text.empty())
        valueStrings = splitAtBars (text);

    isBoolean = readFlag ("boolean", false);
    isAutomatable = readFlag ("automatable", true);
    isHidden = readFlag ("hidden", false);
    isDiscrete = readFlag ("discrete", false);
    // A negative "rampFrames" becomes 0.
    rampFrames = static_cast<uint32_t> (std::max (0.0f, readNumber ("rampFrames", 0.0f)));

    currentValue = snapAndConstrainValue (defaultValue);
}

uint32_t PatchParameter::getNumDiscreteOptions() const noexcept
{
    if (valueStrings.size() >= 2)
        return static_cast<uint32_t> (valueStrings.size());

    if (isBoolean)
        return 2;

    // For example, min 0, max 10 and step 3 give floor(3.33) + 1 = 4 options. A single text item
    // is a format pattern, not an option, so it doesn't count.
    if (isDiscrete && step > 0)
        return static_cast<uint32_t> (std::floor ((maxValue - minValue) / step)) + 1;

    return 0;
}

float PatchParameter::snapAndConstrainValue (float v) const noexcept
{
    // Unlike getNumDiscreteOptions, isDiscrete plays no part here: a step snaps values whether or
    // not the parameter is discrete.
    uint32_t numOptions = valueStrings.size() >= 2 ? static_cast<uint32_t> (valueStrings.size()) : (isBoolean ? 2u : 0u);

    if (numOptions >= 2)
    {
        auto interval = (maxValue - minValue) / static_cast<float> (numOptions - 1);
        // With "Off|Low|High" over 0 to 1 the interval is 0.5, so 0.3 gives round(0.6) = 1 and
        // snaps to 0.5.
        v = minValue + std::round ((v - minValue) / interval) * interval;
    }
    else if (step > 0)
    {
        // With min 0 and step 0.25, a value of 0.6 gives round(2.4) = 2 and snaps to 0.5.
        v = minValue + std::round ((v - minValue) / step) * step;
    }

    // Written so that a value that is not a number ends up at the minimum.
    return v > maxValue ? maxValue : (v >= minValue ? v : minValue);
}

bool PatchParameter::setValue (float newValue, bool forceSend, int32_t explicitRampFrames, uint32_t timeoutMilliseconds)
{
    auto value = snapAndConstrainValue (newValue);

    if (value == getValue() && ! forceSend)
        return false;

    // The new value is stored before sending, so getValue reports it even when the send below
    // fails.
    currentValue.store (value, std::memory_order_relaxed);

    if (! sendToPerformer (value, explicitRampFrames))
    {
        if (timeoutMilliseconds == 0)
            return false;

        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

        // Retries every millisecond until the deadline. At least one retry happens, even if the
        // deadline has already passed after the first sleep.
        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (sendToPerformer (value, explicitRampFrames))
                break;

            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }

    // valueChanged and the announcement run only after the performer has accepted the value.
    if (valueChanged)
        valueChanged (value);

    announceChange();
    return true;
}

void PatchParameter::announceChange() noexcept
{
    // exchange makes only the first change since the last take post an event; later changes are
    // picked up by that same pending announcement.
    if (performer == nullptr || changeAnnouncementQueued.exchange (true))
        return;

    if (! performer->getClientEventQueue().postParameterChange (endpointHandle))
        changeAnnouncementQueued = false; // no room: the next change tries again
}

float PatchParameter::takeChangeAnnouncement() noexcept
{
    // Clears the flag before reading, so a change made after this read posts a fresh announcement.
    changeAnnouncementQueued = false;
    return getValue();
}

void PatchParameter::resetToDefaultValue (bool forceSend)
{
    // Goes through setValue with its default ramp and timeout, so the default value is snapped and
    // clamped like any other.
    setValue (defaultValue, forceSend);
}

void PatchParameter::sendGestureStart()
{
    if (gestureStart)
        gestureStart();
}

void PatchParameter::sendGestureEnd()
{
    if (gestureEnd)
        gestureEnd();
}

bool PatchParameter::sendToPerformer (float value, int32_t explicitRampFrames) noexcept
{
    if (performer == nullptr)
        return false;

    // Eight aligned bytes are enough for the largest type handled here, a 64-bit double or
    // integer.
    alignas (8) std::byte data[8];
    uint32_t size = 4;

    switch (endpointDataType.getKind())
    {
        case choc::value::Type::Kind::float64:  { double d = value; std::memcpy (data, &d, 8); size = 8; break; }
        // Integer endpoints get the rounded value; 2.5 becomes 3.
        case choc::value::Type::Kind::int64:    { int64_t i = std::llround (value); std::memcpy (data, &i, 8); size = 8; break; }
        case choc::value::Type::Kind::int32:    { auto i = static_cast<int32_t> (std::lround (value)); std::memcpy (data, &i, 4); break; }
        // Bools are sent as a 4-byte integer, 1 for any non-zero value.
        case choc::value::Type::Kind::bool_:    { int32_t b = value != 0 ? 1 : 0; std::memcpy (data, &b, 4); break; }
        default:                                std::memcpy (data, &value, 4); break;
    }

    if (isValueEndpoint)
        return performer->postValue (endpointHandle, data, size,
                                     static_cast<uint32_t> (explicitRampFrames >= 0 ? explicitRampFrames : static_cast<int32_t> (rampFrames)));

    return performer->postEvent (endpointHandle, 0, data, size);
}

std::string PatchParameter::getValueAsString (float value) const
{
    value = snapAndConstrainValue (value);

    if (valueStrings.size() == 1)
        return fillPattern (valueStrings.front(), value);

    if (valueStrings.size() >= 2)
    {
        auto lastIndex = static_cast<float> (valueStrings.size() - 1);
        // With three strings over 0 to 1, a value of 0.5 gives round(1.0) = 1, the second string.
        // An empty range always picks index 0.
        auto index = maxValue > minValue ? std::round ((value - minValue) / (maxValue - minValue) * lastIndex) : 0.0f;
        return valueStrings[static_cast<size_t> (std::clamp (index, 0.0f, lastIndex))];
    }

    return formatFloatValue (value);
}

std::optional<float> PatchParameter::getStringAsValue (std::string_view text) const
{
    text = trimWhitespace (text);

    if (valueStrings.size() >= 2)
    {
        // Option names match case-insensitively, so "low" maps back to the value of "Low". Text
        // matching no option gives nothing rather than parsing a number.
        auto wanted = toLowerCase (text);

        for (size_t i = 0; i < valueStrings.size(); ++i)
            if (toLowerCase (valueStrings[i]) == wanted)
                return minValue + static_cast<float> (i) * (maxValue - minValue) / static_cast<float> (valueStrings.size() - 1);

        return {};
    }

    std::string terminated (text);
    char* end = nullptr;
    ScopedCNumericLocale cLocale;
    errno = 0;
    // strtod stops at the first character it can't use, so "3.5 dB" gives 3.5. "dB" gives nothing,
    // and so does an out-of-range text such as "1e999".
    auto number = std::strtod (terminated.c_str(), &end);

    if (end == terminated.c_str() || errno == ERANGE)
        return {};

    // The parsed number is neither snapped nor clamped here.
    return static_cast<float> (number);
}

} // namespace cmaj

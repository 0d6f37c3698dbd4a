/*
 * Maps endpoint IDs to the fixed handles of engine/Endpoints.h by a linear search of a ten-entry
 * table. It also raises the errors for handles that a performer slot doesn't serve.
 */
#include "engine/Endpoints.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace performer
{

namespace
{
    struct NamedHandle
    {
        std::string_view endpointID;
        cmaj::EndpointHandle handle;
    };

    // The entries are not in handle order (audioOut comes second); each ID appears once, so the
    // order doesn't change which handle is found.
    constexpr NamedHandle handlesByName[] =
    {
        { "audioIn",      endpoints::audioIn },
        { "audioOut",     endpoints::audioOut },
        { "drive",        endpoints::drive },
        { "outGain",      endpoints::outGain },
        { "wowRate",      endpoints::wowRate },
        { "wowDepth",     endpoints::wowDepth },
        { "flutterRate",  endpoints::flutterRate },
        { "flutterDepth", endpoints::flutterDepth },
        { "noise",        endpoints::noise },
        { "tone",         endpoints::tone },
    };

    [[noreturn]] void throwHandleError (const char* text, cmaj::EndpointHandle handle)
    {
        // No space is added: handle 12 with the value text gives "Unknown value
        // endpointHandle:12".
        throw std::runtime_error (text + std::to_string (handle));
    }
}

cmaj::EndpointHandle endpointHandleForName (const char* name, size_t length) noexcept
{
    // A null name gives none, whatever the length.
    if (name == nullptr)
        return endpoints::none;

    std::string_view text (name, length);

    // string_view equality compares length and bytes, so "drive " or "Drive" finds nothing.
    for (auto& entry : handlesByName)
        if (entry.endpointID == text)
            return entry.handle;

    return endpoints::none;
}

void throwValueHandleError (cmaj::EndpointHandle handle)   { throwHandleError ("Unknown value endpointHandle:", handle); }
void throwEventHandleError (cmaj::EndpointHandle handle)   { throwHandleError ("Unknown event endpointHandle:", handle); }
void throwStreamHandleError (cmaj::EndpointHandle handle)  { throwHandleError ("Unknown stream endpointHandle:", handle); }

} // namespace performer

/*
 * Backs the text-object factory with a private class that keeps its own std::string and counts
 * references atomically; takeString adopts the caller's reference, copies the text out, then
 * releases the object.
 */
#include "choc/COM.h"

namespace choc::com
{

namespace
{
    struct RawString final : public ObjectWithAtomicRefCount<String, RawString>
    {
        explicit RawString (std::string t) : text (std::move (t)) {}

        const char* begin() const noexcept override { return text.c_str(); }
        const char* end() const noexcept override { return text.c_str() + text.size(); }

        std::string text;
    };
}

String* createRawString (std::string text)
{
    return new RawString (std::move (text));
}

std::string takeString (String* text)
{
    if (text == nullptr)
        return {};

    auto owned = Ptr<String>::adopt (text);
    return std::string (owned->view());
}

} // namespace choc::com

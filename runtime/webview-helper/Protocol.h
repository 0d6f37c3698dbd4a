#pragma once

/*
    The messages between a web view (choc::ui::WebView, in the program that shows the page) and its
    browser helper (murk-webview-helper, the one program that links GTK and WebKit).

    The two talk over one connected AF_UNIX stream socket, which the web view creates and hands to
    the helper as a descriptor number on its command line, with the program's process ID and the
    page's background colour. Closing it ends the helper.

    Frame: a 32-bit length N (little-endian), then N bytes: one byte for the message type and the
    message's fields. Numbers are little-endian, a text is a 32-bit length and that many bytes
    (UTF-8, no terminating zero). A frame longer than maxFrameSize is a broken connection.

    Helper to web view
      window (1)       u64 windowID            the X window (a GtkPlug) that shows the page, for the
                                               program to embed (XEmbed); always the first message,
                                               sent once GTK is up. A helper that cannot start GTK
                                               exits without sending it.
      pageMessage (2)  text function, text argument
                                               the page called window.<function> (argument) of a
                                               bound function; the argument as text (a string as it
                                               is, any other value as its JSON)
      fetch (3)        u32 requestID, text path
                                               the page asked for a file at pageOrigin + path
                                               ("/" for the root); answered by resource
      browserDied (4)  text reason             WebKit's web process ended, or the helper is failing
                                               or crashed; the page is gone
      pageCommitted (5)                        the first page's content has started arriving: from
                                               now on scripts run in the page (before, they would
                                               run in the empty document that precedes it)

    Web view to helper
      navigate (10)    text path               load pageOrigin + path
      reload (11)                              reload the page
      evaluate (12)    text script             run the script in the page, result ignored
      bind (13)        text function           define window.<function> (argument) in every page
                                               from the next load on (a script run at document start)
      resource (14)    u32 requestID, u8 found, text mimeType, text content
                                               the answer to fetch; found 0 gives "not found"
      zoom (15)        u64 bits of a double    the page's zoom factor (the host's display scale)

    The page is served from memory on pageOrigin, a custom scheme registered as secure and
    CORS-enabled (so ES-module imports work); the helper lets the page navigate nowhere else, and
    nothing it asks for elsewhere leaves the helper.
*/

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace webview_helper
{

inline constexpr const char* pageScheme = "cmaj";
inline constexpr const char* pageOrigin = "cmaj://patch";
inline constexpr uint32_t maxFrameSize = 64u * 1024 * 1024;

enum class MessageType : uint8_t
{
    window = 1,
    pageMessage = 2,
    fetch = 3,
    browserDied = 4,
    pageCommitted = 5,

    navigate = 10,
    reload = 11,
    evaluate = 12,
    bind = 13,
    resource = 14,
    zoom = 15
};

/// Builds one frame.
struct FrameWriter
{
    explicit FrameWriter (MessageType type) : frame (4, '\0')   { frame.push_back (char (type)); }

    FrameWriter& u8 (uint8_t v)     { frame.push_back (char (v)); return *this; }
    FrameWriter& u32 (uint32_t v)   { for (int i = 0; i < 4; ++i) frame.push_back (char (v >> (8 * i))); return *this; }
    FrameWriter& u64 (uint64_t v)   { for (int i = 0; i < 8; ++i) frame.push_back (char (v >> (8 * i))); return *this; }
    FrameWriter& text (std::string_view s)   { u32 (uint32_t (s.size())); frame.append (s); return *this; }

    /// The finished frame, length included.
    std::string take()
    {
        auto length = uint32_t (frame.size() - 4);

        for (int i = 0; i < 4; ++i)
            frame[size_t (i)] = char (length >> (8 * i));

        return std::move (frame);
    }

private:
    std::string frame;
};

/// Reads the fields of one frame's body; any read past its end leaves ok false.
struct FrameReader
{
    explicit FrameReader (std::string_view body) : rest (body) {}

    MessageType type()   { return MessageType (u8()); }

    uint8_t u8()
    {
        if (! take (1))
            return 0;

        auto v = uint8_t (rest[0]);
        rest.remove_prefix (1);
        return v;
    }

    uint32_t u32()   { return uint32_t (number (4)); }
    uint64_t u64()   { return number (8); }

    std::string text()
    {
        auto length = u32();

        if (! take (length))
            return {};

        std::string s (rest.substr (0, length));
        rest.remove_prefix (length);
        return s;
    }

    bool ok = true;

private:
    std::string_view rest;

    bool take (size_t n)
    {
        if (ok && rest.size() >= n)
            return true;

        ok = false;
        return false;
    }

    uint64_t number (int size)
    {
        if (! take (size_t (size)))
            return 0;

        uint64_t v = 0;

        for (int i = 0; i < size; ++i)
            v |= uint64_t (uint8_t (rest[size_t (i)])) << (8 * i);

        rest.remove_prefix (size_t (size));
        return v;
    }
};

/// Collects received bytes and hands out whole frames.
struct FrameBuffer
{
    void append (const char* data, size_t size)   { received.append (data, size); }

    /// The next whole frame's body, if one has arrived; sets broken on an oversized frame.
    std::optional<std::string> next()
    {
        if (received.size() - start >= 4)
        {
            uint32_t length = 0;

            for (int i = 0; i < 4; ++i)
                length |= uint32_t (uint8_t (received[start + size_t (i)])) << (8 * i);

            if (length == 0 || length > maxFrameSize)
            {
                broken = true;
                return std::nullopt;
            }

            if (received.size() - start - 4 >= length)
            {
                std::string body (received, start + 4, length);
                start += 4 + length;
                return body;
            }
        }

        // Only part of a frame is left: keep that and drop what has been handed out.
        received.erase (0, start);
        start = 0;
        return std::nullopt;
    }

    bool broken = false;

private:
    std::string received;
    size_t start = 0;
};

/// A bound function's name: a plain JavaScript identifier, safe to put into a script.
inline bool isValidFunctionName (std::string_view name)
{
    auto isLetter = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };

    if (name.empty() || name.size() > 200 || ! isLetter (name[0]))
        return false;

    for (auto c : name)
        if (! (isLetter (c) || (c >= '0' && c <= '9')))
            return false;

    return true;
}

inline uint64_t bitsOf (double v)        { uint64_t b; std::memcpy (&b, &v, sizeof (b)); return b; }
inline double doubleFromBits (uint64_t b) { double v; std::memcpy (&v, &b, sizeof (v)); return v; }

} // namespace webview_helper

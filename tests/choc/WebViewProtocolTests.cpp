// The frames between a web view and its browser helper, as either side reads them: whole frames
// from any split of the bytes, and broken input turned away.

#include "webview-helper/Protocol.h"

#include <gtest/gtest.h>

using namespace webview_helper;

TEST (WebViewProtocol, FramesComeOutWholeHoweverTheBytesArrive)
{
    auto first = FrameWriter (MessageType::resource).u32 (7).u8 (1).text ("text/javascript").text (std::string ("a\0b", 3)).take();
    auto second = FrameWriter (MessageType::zoom).u64 (bitsOf (1.5)).take();
    auto bytes = first + second;

    for (size_t chunk : { size_t (1), size_t (3), bytes.size() })
    {
        FrameBuffer buffer;
        std::vector<std::string> bodies;

        for (size_t i = 0; i < bytes.size(); i += chunk)
        {
            buffer.append (bytes.data() + i, std::min (chunk, bytes.size() - i));

            while (auto body = buffer.next())
                bodies.push_back (*body);
        }

        ASSERT_EQ (bodies.size(), 2u) << chunk;
        EXPECT_FALSE (buffer.broken);

        FrameReader resource (bodies[0]);
        EXPECT_EQ (resource.type(), MessageType::resource);
        EXPECT_EQ (resource.u32(), 7u);
        EXPECT_EQ (resource.u8(), 1);
        EXPECT_EQ (resource.text(), "text/javascript");
        EXPECT_EQ (resource.text(), std::string ("a\0b", 3));
        EXPECT_TRUE (resource.ok);

        FrameReader zoom (bodies[1]);
        EXPECT_EQ (zoom.type(), MessageType::zoom);
        EXPECT_EQ (doubleFromBits (zoom.u64()), 1.5);
    }
}

TEST (WebViewProtocol, BrokenInputIsTurnedAway)
{
    // An empty or oversized frame breaks the connection.
    for (uint32_t length : { 0u, maxFrameSize + 1 })
    {
        FrameBuffer buffer;
        char header[4] = { char (length), char (length >> 8), char (length >> 16), char (length >> 24) };
        buffer.append (header, 4);
        EXPECT_FALSE (buffer.next());
        EXPECT_TRUE (buffer.broken) << length;
    }

    // A field that runs past the end of its frame leaves the reader not ok, with empty values.
    auto truncatedBody = FrameWriter (MessageType::fetch).u32 (1).take().substr (4);
    FrameReader truncated (truncatedBody);
    EXPECT_EQ (truncated.type(), MessageType::fetch);
    EXPECT_EQ (truncated.u32(), 1u);
    EXPECT_EQ (truncated.text(), "");
    EXPECT_FALSE (truncated.ok);

    std::string overlongBody ("\x02\xff\xff\xff\x7f", 5);
    FrameReader overlong (overlongBody);
    overlong.type();
    EXPECT_EQ (overlong.text(), "");
    EXPECT_FALSE (overlong.ok);

    // Only plain identifiers can become bound functions.
    for (auto name : { "cmaj_sendMessageToServer", "$x", "_1" })
        EXPECT_TRUE (isValidFunctionName (name)) << name;

    for (auto name : { "", "1x", "a.b", "a b", "x(); alert", "caf\xc3\xa9" })
        EXPECT_FALSE (isValidFunctionName (name)) << name;
}

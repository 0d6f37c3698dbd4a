/*
 * Checks choc::midi::ShortMessage, which keeps up to three bytes inline, and createMessageView,
 * which points at bytes held elsewhere, including how each answers isShortMessage.
 */
#include "choc/MIDI.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace choc::midi;

static_assert (std::is_trivially_copyable_v<ShortMessage>, "queues copy short messages as plain bytes");

TEST (MIDI, ShortMessageHoldsUpToThreeBytes)
{
    const uint8_t noteOn[] = { 0x90, 60, 100 };
    ShortMessage m (noteOn, 3);

    ASSERT_EQ (m.size(), 3u);
    EXPECT_EQ (m[0], 0x90);
    EXPECT_EQ (m[1], 60);
    EXPECT_EQ (m[2], 100);
    EXPECT_TRUE (m.isShortMessage());

    ShortMessage programChange (noteOn, 2);
    EXPECT_EQ (programChange.size(), 2u);
    EXPECT_TRUE (programChange.isShortMessage());

    const uint8_t longer[] = { 0xf0, 1, 2, 0xf7 };
    // Four bytes exceed what a ShortMessage holds, so the constructor leaves it empty rather than
    // truncating.
    ShortMessage tooLong (longer, 4);
    EXPECT_TRUE (tooLong.empty());
    EXPECT_FALSE (tooLong.isShortMessage());

    // The three-byte constructor takes the status and two data bytes in order, and getView exposes
    // them.
    EXPECT_EQ (ShortMessage (0xb0, 7, 127).getView()[2], 127);
}

TEST (MIDI, ViewsSeeTheBytesWhereTheyLive)
{
    const uint8_t sysex[] = { 0xf0, 0x7e, 0x7f, 0xf7 };
    auto view = createMessageView (sysex, sizeof (sysex));

    // The view keeps the caller's pointer, so the array must outlive it.
    EXPECT_EQ (view.data(), sysex);
    EXPECT_EQ (view.size(), 4u);
    EXPECT_FALSE (view.isShortMessage());
    EXPECT_FALSE (createMessageView (sysex, 3).isShortMessage()); // a system-exclusive start is never short
    // An empty view is not a short message either.
    EXPECT_FALSE (createMessageView (sysex, 0).isShortMessage());
}

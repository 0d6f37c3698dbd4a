/*
 * Checks choc::hash::xxHash64 against fixed XXH64 digests for empty, short and longer texts under
 * seeds 0 and 1, and that a null pointer with length 0 hashes like the empty text.
 */
#include "choc/Hash.h"

#include <gtest/gtest.h>

#include <string_view>

TEST (Hash, MatchesPublishedXXH64Values)
{
    struct Case { std::string_view text; uint64_t seed; uint64_t expected; };

    const Case cases[] = {
        { "",    0, 0xef46db3751d8e999ull },
        { "",    1, 0xd5afba1336a3be4bull },
        { "a",   0, 0xd24ec4f1a98c6e5bull },
        { "abc", 0, 0x44bc2cf5ad770999ull },
        { "The quick brown fox jumps over the lazy dog", 0, 0x0b242d361fda71bcull },
        { "The quick brown fox jumps over the lazy dog", 1, 0xdf5091b6dad2c6dbull },
    };

    for (auto& c : cases)
        EXPECT_EQ (choc::hash::xxHash64 (c.text.data(), c.text.size(), c.seed), c.expected)
            << '"' << c.text << "\" seed " << c.seed;
}

TEST (Hash, NullDataHashesAsEmpty)
{
    // Same digest as the empty text with seed 0 above, so a null pointer with zero length is
    // treated as empty input.
    EXPECT_EQ (choc::hash::xxHash64 (nullptr, 0, 0), 0xef46db3751d8e999ull);
}

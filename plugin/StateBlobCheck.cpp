#include "plugin/StateBlobCheck.h"

#include <cstdint>

namespace cmaj::plugin
{

namespace
{
    // The layout that juce::ValueTree::writeToStream writes and readFromStream reads:
    //   tree:  type (zero-terminated text; empty ends the tree), property count, properties
    //          (zero-terminated name, var), child count, children
    //   var:   byte count (0 for void), then a marker byte and count - 1 bytes of content, except
    //          that an array's content is an element count followed by the elements.
    //   count: a size byte (bit 7 the sign, bits 0-6 the number of bytes, at most 4), then that
    //          many little-endian bytes.
    // Reading past the end gives zero bytes, as JUCE's streams do.
    class Walker
    {
    public:
        Walker (const void* data, size_t size) noexcept
            : next (static_cast<const uint8_t*> (data)), end (next + size) {}

        /// Whether the bytes hold a count that JUCE's reader cannot read without overflowing.
        bool hasUnreadableCount() const noexcept   { return unreadable; }

        bool walkTree (int depth) noexcept
        {
            if (depth > maxDepth)
                return false;

            if (skipText() == 0)
                return true; // an empty type ends the tree

            auto numProperties = readCount();

            if (numProperties < 0)
                return true;

            if (static_cast<size_t> (numProperties) > remaining())
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (skipText() != 0 && ! walkVar (depth + 1)) // a nameless property has no value
                    return false;

            auto numChildren = readCount();

            if (numChildren > 0 && static_cast<size_t> (numChildren) > remaining())
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                if (atEnd())
                    return true; // the reader stops at the first child it cannot read

                auto typeStart = next;

                if (! walkTree (depth + 1))
                    return false;

                if (*typeStart == 0)
                    return true;
            }

            return true;
        }

    private:
        static constexpr int maxDepth = 64;

        enum Marker : uint8_t { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4,
                                stringMarker = 5, int64Marker = 6, arrayMarker = 7, binaryMarker = 8 };

        const uint8_t* next;
        const uint8_t* const end;
        bool unreadable = false;

        size_t remaining() const noexcept   { return static_cast<size_t> (end - next); }
        bool atEnd() const noexcept         { return next == end; }

        uint8_t readByte() noexcept         { return atEnd() ? 0 : *next++; }

        void skip (size_t numBytes) noexcept
        {
            next += numBytes < remaining() ? numBytes : remaining();
        }

        /// Skips a zero-terminated text; returns its length without the terminator.
        size_t skipText() noexcept
        {
            size_t length = 0;

            while (! atEnd() && *next != 0)
            {
                ++next;
                ++length;
            }

            skip (1);
            return length;
        }

        int readCount() noexcept
        {
            auto sizeByte = readByte();
            auto numBytes = static_cast<size_t> (sizeByte & 0x7f);

            if (sizeByte == 0 || numBytes > 4)
                return 0;

            if (numBytes > remaining())
            {
                skip (numBytes);
                return 0;
            }

            uint32_t value = 0;

            for (size_t i = 0; i < numBytes; ++i)
                value |= static_cast<uint32_t> (readByte()) << (8 * i);

            // JUCE's reader negates the count as an int, which overflows for the most negative one.
            if ((sizeByte & 0x80) != 0 && value == 0x80000000u)
            {
                unreadable = true;
                return 0;
            }

            return static_cast<int> ((sizeByte & 0x80) != 0 ? 0u - value : value);
        }

        bool walkVar (int depth) noexcept
        {
            if (depth > maxDepth)
                return false;

            auto numBytes = readCount();

            if (numBytes <= 0)
                return true;

            auto contentSize = static_cast<size_t> (numBytes) - 1;

            switch (readByte())
            {
                case intMarker:     skip (4); return true;
                case int64Marker:
                case doubleMarker:  skip (8); return true;
                case trueMarker:
                case falseMarker:   return true;

                case binaryMarker:
                    if (contentSize > remaining())
                        return false; // the reader would allocate the whole claimed size

                    skip (contentSize);
                    return true;

                case arrayMarker:
                {
                    auto numElements = readCount();

                    if (numElements > 0 && static_cast<size_t> (numElements) > remaining())
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! walkVar (depth + 1))
                            return false;

                    return true;
                }

                case stringMarker:
                default:
                    skip (contentSize);
                    return true;
            }
        }
    };
}

bool isSafeToReadAsValueTree (const void* data, size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return true;

    Walker walker (data, size);
    return walker.walkTree (0) && ! walker.hasUnreadableCount();
}

} // namespace cmaj::plugin

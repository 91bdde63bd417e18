#include "WrapperStateChecks.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// The value kinds of the framework's binary value form (juce::var), by the
// marker byte that follows each value's size.
enum ValueMarker : uint8_t
{
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8
};

// Walks the bytes the way the framework's tree and value readers consume
// them, failing wherever those readers would rely on a count the bytes do not
// back. Every step consumes at least one byte or fails, so the walk is linear
// in the size whatever the counts say.
class TreeWalk
{
public:
    TreeWalk (const void* data, size_t numBytes) noexcept : bytes (static_cast<const uint8_t*> (data)), size (numBytes)
    {
    }

    bool readsWholly (const char* expectedType) noexcept
    {
        return bytes != nullptr && expectedType != nullptr && readTree (0, expectedType) && pos == size;
    }

private:
    const uint8_t* const bytes;
    const size_t size;
    size_t pos = 0;
    size_t items = 0;

    size_t remaining() const noexcept { return size - pos; }

    // A zero-terminated string; the readers would run on to the end of the
    // data without the terminator, which no writer leaves out.
    bool readString (const char*& text, size_t& length) noexcept
    {
        const auto* zero = static_cast<const uint8_t*> (std::memchr (bytes + pos, 0, remaining()));

        if (zero == nullptr)
            return false;

        text = reinterpret_cast<const char*> (bytes + pos);
        length = (size_t) (zero - (bytes + pos));
        pos += length + 1;
        return true;
    }

    // The framework's compressed int: a byte giving the count of
    // little-endian bytes that follow (at most four) and the sign in its top
    // bit. Counts and sizes are never negative; the readers would take a
    // negative size as an empty value and carry on out of step.
    bool readCount (size_t& count) noexcept
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = bytes[pos++];
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if ((sizeByte & 0x80) != 0 || numBytes > 4 || numBytes > remaining())
            return false;

        uint32_t value = 0;

        for (size_t i = 0; i < numBytes; ++i)
            value |= (uint32_t) bytes[pos + i] << (8 * i);

        pos += numBytes;

        if (value > (uint32_t) std::numeric_limits<int32_t>::max())
            return false;

        count = value;
        return true;
    }

    bool countItem() noexcept { return ++items <= WrapperStateChecks::maxTreeItems; }

    bool readTree (int depth, const char* expectedType) noexcept
    {
        if (depth >= WrapperStateChecks::maxTreeDepth)
            return false;

        const char* type = nullptr;
        size_t typeLength = 0;

        // An empty type is how the writer marks a missing tree; the reader
        // stops there and ignores the rest.
        if (! readString (type, typeLength) || typeLength == 0)
            return false;

        if (expectedType != nullptr
            && (typeLength != std::strlen (expectedType) || std::memcmp (type, expectedType, typeLength) != 0))
            return false;

        size_t numProperties = 0;

        if (! readCount (numProperties) || numProperties > remaining())
            return false;

        for (size_t i = 0; i < numProperties; ++i)
        {
            const char* name = nullptr;
            size_t nameLength = 0;

            if (! countItem() || ! readString (name, nameLength) || nameLength == 0 || ! readValue (depth + 1))
                return false;
        }

        // The reader reserves room for the children before reading them, so
        // their count must be one the bytes can carry.
        size_t numChildren = 0;

        if (! readCount (numChildren) || numChildren > remaining())
            return false;

        for (size_t i = 0; i < numChildren; ++i)
            if (! countItem() || ! readTree (depth + 1, nullptr))
                return false;

        return true;
    }

    bool readValue (int depth) noexcept
    {
        if (depth >= WrapperStateChecks::maxTreeDepth)
            return false;

        size_t numBytes = 0;

        if (! readCount (numBytes) || numBytes > remaining())
            return false;

        if (numBytes == 0) // a value with nothing in it
            return true;

        const auto end = pos + numBytes;
        const auto marker = bytes[pos++];

        switch (marker)
        {
            case intMarker:
                return numBytes == 5 && skipTo (end);
            case int64Marker:
            case doubleMarker:
                return numBytes == 9 && skipTo (end);
            case boolTrueMarker:
            case boolFalseMarker:
                return numBytes == 1;

            case arrayMarker:
            {
                size_t numElements = 0;

                if (! readCount (numElements) || numElements > end - pos)
                    return false;

                for (size_t i = 0; i < numElements; ++i)
                    if (! countItem() || ! readValue (depth + 1) || pos > end)
                        return false;

                return pos == end;
            }

            // Strings and binary data are their size's worth of bytes;
            // other kinds are skipped by their size.
            case stringMarker:
            case binaryMarker:
            default:
                return skipTo (end);
        }
    }

    bool skipTo (size_t end) noexcept
    {
        pos = end;
        return true;
    }
};

// The decoder's alphabet spans '+' to 'z'; it skips any other character.
bool isDecodedCharacter (unsigned char c) noexcept { return c >= '+' && c <= 'z'; }
} // namespace

namespace WrapperStateChecks
{
bool isReadableTree (const void* data, size_t numBytes, const char* expectedType) noexcept
{
    return TreeWalk (data, numBytes).readsWholly (expectedType);
}

bool isDecodableBase64Block (const char* text) noexcept
{
    if (text == nullptr)
        return false;

    const auto* c = reinterpret_cast<const unsigned char*> (text);
    uint64_t count = 0;
    size_t digits = 0;

    for (; *c >= '0' && *c <= '9'; ++c, ++digits)
    {
        count = count * 10 + (uint64_t) (*c - '0');

        if (count > (uint64_t) std::numeric_limits<int32_t>::max())
            return false;
    }

    if (digits == 0 || *c != '.')
        return false;

    uint64_t decodedCharacters = 0;

    for (++c; *c != 0; ++c)
        if (isDecodedCharacter (*c))
            ++decodedCharacters;

    return count <= decodedCharacters * 6 / 8;
}
} // namespace WrapperStateChecks

#include "PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
// The property names under which the framework's parameter-state tree keeps
// each parameter's identifier and value.
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The header that the framework's binary XML wrapper puts before the text.
constexpr uint32_t wrapperMagic = 0x21324356; // "VC2!"
constexpr int wrapperHeaderBytes = 8;

//==============================================================================
// The framework's XML reader was written for documents an application wrote
// itself. Given arbitrary bytes it can run off the end of the text (a
// multi-byte character or a "&#x" reference cut short at the end), recurse
// once per nesting level until the stack runs out, expand entities that a
// document type declares into exponentially large texts, allocate whatever a
// "base64:" attribute's byte count asks for, and loop for ever on a processing
// instruction followed by text inside an element. A state block comes from a
// host, a project file or a file the user picked, so its text is screened
// before the reader sees it: only text of the plain form below goes on, and
// anything else is ignored like any other block that does not parse. Every
// block this processor writes has that form, since the framework's writer
// emits ASCII names, double-quoted attributes and numeric references for
// everything outside ASCII.
//
// The accepted form: UTF-8 throughout. Before the root, only blanks, comments
// and processing instructions (the XML declaration is one). Element and
// attribute names of ASCII letters, digits and _ : . -; attribute values in
// single or double quotes; no attribute twice on one element (the reader would
// keep both, the tree would restore the first and the next save would write
// the last, so the saved block would not hold the restored values). Inside
// elements, text with the five named references and numeric references to
// Unicode scalar values, comments and CDATA sections; end tags that name their
// start tags. The reader stops at the root's end tag, so what follows it only
// has to be UTF-8.
class StateTextScreen
{
public:
    // Bounds on what a hostile block can cost. The framework's reader and
    // tree code recurse once per level; its string pool and attribute writer
    // take time that grows with the square of the names, and its reader
    // copies an attribute's value again for every reference in it. A block of
    // ours holds 6 elements and 10 attributes on 2 levels, with names under
    // 16 bytes and values under 20 characters. Apart from the text's size, the
    // bounds apply to what a save writes back unchanged (names, levels, the
    // count of elements and attributes, and values with their references
    // resolved), so a block that passes them saves into one that passes them
    // too; and no such block saves into more text than the size bound, even
    // with every character written as a reference.
    static constexpr size_t maxTextBytes = 1024 * 1024;
    static constexpr int maxDepth = 64;
    static constexpr size_t maxNameBytes = 64;
    static constexpr size_t maxValueChars = 256;
    static constexpr size_t maxNodes = 256; // elements and attributes together

    StateTextScreen (const char* textToScreen, size_t numBytes) noexcept
        : text (reinterpret_cast<const unsigned char*> (textToScreen)), size (numBytes)
    {
    }

    bool accepts()
    {
        return size <= maxTextBytes && isValidUtf8() && skipProlog() && readRootElement();
    }

private:
    const unsigned char* const text;
    const size_t size;
    size_t pos = 0;
    std::array<std::pair<size_t, size_t>, maxDepth> openElements {}; // name offset and length
    std::vector<std::string_view> attributeNames;                    // of the element being read
    size_t nodes = 0;

    static bool isBlank (unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == ':' || c == '.' || c == '-';
    }

    static bool isScalarValue (uint32_t c) noexcept { return c > 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff); }

    bool isValidUtf8() const noexcept
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            uint32_t c = 0, smallest = 0;

            if ((lead & 0xe0) == 0xc0)      { extra = 1; c = lead & 0x1fu; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; c = lead & 0x0fu; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; c = lead & 0x07u; smallest = 0x10000; }
            else                            return false;

            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = text[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                c = (c << 6) | (next & 0x3fu);
            }

            if (c < smallest || ! isScalarValue (c))
                return false;

            i += extra + 1;
        }

        return true;
    }

    bool startsWith (const char* s) const noexcept
    {
        const auto length = std::strlen (s);
        return size - pos >= length && std::memcmp (text + pos, s, length) == 0;
    }

    bool isAt (unsigned char c) const noexcept { return pos < size && text[pos] == c; }

    // Moves past the next occurrence of the terminator; false if there is none.
    bool skipPast (const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);

        for (; size - pos >= length; ++pos)
        {
            if (std::memcmp (text + pos, terminator, length) == 0)
            {
                pos += length;
                return true;
            }
        }

        return false;
    }

    void skipBlanks() noexcept
    {
        while (pos < size && isBlank (text[pos]))
            ++pos;
    }

    // The length of the name here, or 0 if there is none or it is too long.
    size_t readName() noexcept
    {
        const auto start = pos;

        while (pos < size && isNameChar (text[pos]))
            ++pos;

        return pos - start <= maxNameBytes ? pos - start : 0;
    }

    // Comments, processing instructions (the declaration among them) and
    // blanks; a document type declaration is refused here.
    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipBlanks();

            if (startsWith ("<!--"))
            {
                pos += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                pos += 2;

                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readDigits (int base, int maxDigits, uint32_t& value) noexcept
    {
        int count = 0;
        value = 0;

        for (; pos < size && count <= maxDigits; ++count, ++pos)
        {
            const auto c = text[pos];
            int digit = -1;

            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;

            if (digit < 0)
                break;

            value = value * (uint32_t) base + (uint32_t) digit;
        }

        return count > 0 && count <= maxDigits;
    }

    // At an ampersand: one of the five named references or a numeric one.
    // Gives the character it stands for, or 0 if it is none of these.
    uint32_t readReference() noexcept
    {
        const std::pair<const char*, uint32_t> named[] = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' },
                                                           { "&quot;", '"' }, { "&apos;", '\'' } };

        for (const auto& [reference, character] : named)
        {
            if (startsWith (reference))
            {
                pos += std::strlen (reference);
                return character;
            }
        }

        uint32_t value = 0;

        if (startsWith ("&#x") || startsWith ("&#X"))
        {
            pos += 3;

            if (! readDigits (16, 6, value))
                return 0;
        }
        else if (startsWith ("&#"))
        {
            pos += 2;

            if (! readDigits (10, 7, value))
                return 0;
        }
        else
        {
            return 0;
        }

        if (! isAt (';') || ! isScalarValue (value))
            return 0;

        ++pos;
        return value;
    }

    // The framework turns an attribute named "base64:<name>" whose value holds
    // a point into a binary property, allocating the byte count written before
    // the point before it looks at the characters. Only counts that the
    // characters can actually carry are let through. The value is the one the
    // reader will see, references resolved (others than ASCII as '?').
    static bool isAcceptableBase64Value (const std::string& value) noexcept
    {
        const auto dot = value.find ('.');

        if (dot == std::string::npos)
            return true; // the framework keeps such a value as text

        if (dot == 0 || dot > 9)
            return false;

        uint64_t count = 0;

        for (size_t i = 0; i < dot; ++i)
        {
            if (value[i] < '0' || value[i] > '9')
                return false;

            count = count * 10 + (uint64_t) (value[i] - '0');
        }

        // The framework's own encoding uses the fewest characters for its
        // count, so re-encoding what passes here never makes a value longer.
        return count <= ((value.size() - dot - 1) * 3) / 4;
    }

    // The names of one element's attributes as the tree will know them: a
    // binary attribute's property is named without its "base64:".
    bool hasRepeatedAttribute()
    {
        std::sort (attributeNames.begin(), attributeNames.end());
        return std::adjacent_find (attributeNames.begin(), attributeNames.end()) != attributeNames.end();
    }

    // After the tag name: attributes up to "/>" or ">".
    bool readAttributes (bool& isEmptyElement)
    {
        attributeNames.clear();

        for (;;)
        {
            skipBlanks();

            if (startsWith ("/>") || isAt ('>'))
            {
                isEmptyElement = isAt ('/');
                pos += isEmptyElement ? 2 : 1;
                return ! hasRepeatedAttribute();
            }

            const auto nameStart = pos;
            const auto nameLength = readName();

            if (nameLength == 0)
                return false;

            skipBlanks();

            if (! isAt ('='))
                return false;

            ++pos;
            skipBlanks();

            if (! isAt ('"') && ! isAt ('\''))
                return false;

            const auto quote = text[pos++];
            std::string_view name (reinterpret_cast<const char*> (text + nameStart), nameLength);
            const auto isBinary = name.size() > 7 && name.substr (0, 7) == "base64:";
            std::string binaryValue;
            size_t valueChars = 0;

            for (;;)
            {
                if (pos >= size)
                    return false;

                if (text[pos] == quote)
                    break;

                auto character = (uint32_t) text[pos];

                if (character == '&')
                {
                    character = readReference();

                    if (character == 0)
                        return false;
                }
                else
                {
                    ++pos;

                    if ((character & 0xc0) == 0x80)
                        continue; // the rest of a character already counted
                }

                if (++valueChars > maxValueChars)
                    return false;

                if (isBinary)
                    binaryValue.push_back (character < 0x80 ? (char) character : '?');
            }

            ++pos;

            if (name == "base64:")
                return false; // a property without a name

            if (isBinary)
            {
                if (! isAcceptableBase64Value (binaryValue))
                    return false;

                if (binaryValue.find ('.') != std::string::npos)
                    name.remove_prefix (7);
            }

            attributeNames.push_back (name);

            if (++nodes > maxNodes)
                return false;
        }
    }

    bool readEndTag (int depth) noexcept
    {
        pos += 2; // "</"
        const auto nameStart = pos;
        const auto nameLength = readName();
        const auto& open = openElements[(size_t) depth - 1];

        if (nameLength != open.second || std::memcmp (text + nameStart, text + open.first, nameLength) != 0)
            return false;

        skipBlanks();

        if (! isAt ('>'))
            return false;

        ++pos;
        return true;
    }

    bool readRootElement()
    {
        int depth = 0;

        for (;;)
        {
            // Here a start tag begins.
            if (! isAt ('<'))
                return false;

            ++pos;
            const auto nameStart = pos;
            const auto nameLength = readName();
            auto isEmptyElement = false;

            if (nameLength == 0 || ++nodes > maxNodes || ! readAttributes (isEmptyElement))
                return false;

            if (! isEmptyElement)
            {
                if (depth == maxDepth)
                    return false;

                openElements[(size_t) depth++] = { nameStart, nameLength };
            }
            else if (depth == 0)
            {
                return true;
            }

            // Content, up to the next start tag or the end of the root.
            for (;;)
            {
                if (pos >= size)
                    return false;

                const auto c = text[pos];

                if (c == '&')
                {
                    if (readReference() == 0)
                        return false;

                    continue;
                }

                if (c != '<')
                {
                    ++pos;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    pos += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    pos += 9;

                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    if (! readEndTag (depth))
                        return false;

                    if (--depth == 0)
                        return true;
                }
                else
                {
                    break;
                }
            }
        }
    }
};

//==============================================================================
// The elements and properties the tree will hold once restored: the framework
// appends a child for each parameter that has none (an element with an id and
// a value, once written) and gives a value to a parameter's child that lacks
// one when the parameter next changes. The screen's bound on elements and
// attributes is applied to this count as well, so that a restored tree always
// saves into a block the screen lets through again.
size_t countNodesOnceRestored (const juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    auto countNodes = [] (const juce::ValueTree& node, auto& countChildren) -> size_t
    {
        size_t count = 1 + (size_t) node.getNumProperties();

        for (const auto& child : node)
            count += countChildren (child, countChildren);

        return count;
    };

    auto count = countNodes (tree, countNodes);

    for (auto* parameter : parameters)
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        juce::ValueTree owner; // the framework ties a parameter to the last child with its id

        for (const auto& child : tree)
            if (child.getProperty (idProperty).toString() == ranged->paramID)
                owner = child;

        if (! owner.isValid())
            count += 3;
        else if (! owner.hasProperty (valueProperty))
            count += 1;
    }

    return count;
}

//==============================================================================
// The framework's number reader gathers an exponent's digits in an int, which
// overflows (undefined behaviour) past nine significant digits. Such an
// exponent only says "too large" or "too small" for any double, as 999 does,
// so it is shortened to 999 before the text is read. The scan follows the
// reader: blanks, a sign, digits with at most one point, then the exponent.
juce::String withReadableExponent (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    auto hasDigits = false, hasPoint = false;

    for (;; ++p)
    {
        if (p.isDigit())
            hasDigits = true;
        else if (*p == '.' && ! hasPoint)
            hasPoint = true;
        else
            break;
    }

    if (! hasDigits || (*p != 'e' && *p != 'E'))
        return text;

    ++p;

    if (*p == '-' || *p == '+')
        ++p;

    const auto digitsStart = p;

    while (*p == '0')
        ++p;

    int significantDigits = 0;

    for (; p.isDigit(); ++p)
        ++significantDigits;

    if (significantDigits <= 9)
        return text;

    const auto start = text.getCharPointer();
    return juce::String (start, digitsStart) + "999" + juce::String (p);
}

//==============================================================================
// The framework reads a stored value as a number and limits it to the
// parameter's range, but a NaN ("nan" reads as one) passes every limit and
// would become the parameter's value, and a number beyond float range has no
// defined conversion. So, before the tree is installed, each value that will
// reach a parameter is brought into that parameter's range, with a NaN taken
// as the 0 that any other text which is no number reads as. Values already in
// range are left untouched, text and all.
void limitStoredValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());

        if (parameter == nullptr)
            continue;

        const auto* stored = child.getPropertyPointer (valueProperty);

        if (stored == nullptr)
            continue;

        if (stored->isString())
        {
            const auto readable = withReadableExponent (stored->toString());

            if (readable != stored->toString())
                child.setProperty (valueProperty, readable, nullptr);

            stored = child.getPropertyPointer (valueProperty);
        }

        const auto number = static_cast<double> (*stored);
        const auto& range = parameter->getNormalisableRange();
        const auto limited = juce::jlimit ((double) range.start, (double) range.end, std::isnan (number) ? 0.0 : number);

        if (std::isnan (number) || limited != number)
            child.setProperty (valueProperty, limited, nullptr);
    }
}
} // namespace

//==============================================================================
void OmbrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OmbrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The same header tests as the framework's unwrapping below, made first so
    // that the text it will read can be screened; a count of 8 or less is
    // never read.
    if (data == nullptr || sizeInBytes <= wrapperHeaderBytes)
        return;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != wrapperMagic)
        return;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (storedLength <= 0)
        return;

    // The text ends at the stored length, the end of the data or the first
    // zero byte, whichever comes first.
    const auto* text = bytes + wrapperHeaderBytes;
    const auto available = (size_t) juce::jmin (storedLength, sizeInBytes - wrapperHeaderBytes);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textBytes = zero != nullptr ? (size_t) (zero - text) : available;

    if (! StateTextScreen (text, textBytes).accepts())
        return;

    // Handing over only the header, the text and its terminator gives the
    // framework the same text without copying whatever a host put after it.
    const auto usedBytes = wrapperHeaderBytes + (int) textBytes + (zero != nullptr ? 1 : 0);
    const auto xml = getXmlFromBinary (data, usedBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    if (countNodesOnceRestored (newState, getParameters()) > StateTextScreen::maxNodes)
        return;

    limitStoredValues (newState, apvts);
    apvts.replaceState (newState);
}

// The checks the plug-in wrappers make before they decode stored state: every
// tree and every base-64 text the framework writes passes, and data whose
// counts the framework's decoders would trust beyond the bytes does not.
#include "WrapperStateChecks.h"
#include "support/DamagedChunks.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Every tree in these tests is rooted at this type, and it is the type `readable` expects unless
// told otherwise.
const auto* const privateDataName = DamagedChunks::identifier;

// Serialises the tree with the framework's own writer, so the checks see exactly the bytes a
// plug-in would store.
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Passes the block's full size, so a tree is judged as one complete chunk; the tests that cut a
// block call the check directly with a smaller size.
bool readable (const juce::MemoryBlock& bytes, const char* type = privateDataName)
{
    return WrapperStateChecks::isReadableTree (bytes.getData(), bytes.getSize(), type);
}

using DamagedChunks::TreeBytes;

// A tree with one value of each kind the framework can store, children and
// grandchildren, arrays inside arrays, and texts outside ASCII.
juce::ValueTree everyKindOfTree()
{
    juce::ValueTree tree (privateDataName);
    tree.setProperty ("Bypass", true, nullptr);
    tree.setProperty ("off", false, nullptr);
    tree.setProperty ("int", -123456, nullptr);
    // A value of 2^40 does not fit in 32 bits, so it is stored as a 64-bit integer rather than an
    // int.
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 42.37, nullptr);
    // The escaped UTF-8 bytes put characters outside ASCII into the stored string, so string
    // lengths and character counts differ.
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("d\xc3\xa9j\xc3\xa0 vu")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    // A 300-byte block, filled with 7s, is stored as a binary value whose size needs more than one
    // byte to encode.
    juce::MemoryBlock binary (300);
    binary.fillWith (7);
    tree.setProperty ("binary", binary, nullptr);

    juce::Array<juce::var> inner { 1, "two", 3.0 };
    // The outer array holds a nested array, a void value, a boolean and an empty array, so
    // zero-length arrays and arrays inside arrays both appear.
    juce::Array<juce::var> outer { juce::var (inner), juce::var(), true, juce::var (juce::Array<juce::var>()) };
    tree.setProperty ("array", outer, nullptr);

    juce::ValueTree child ("child");
    child.setProperty ("x", 1, nullptr);
    // The grandchild makes the tree three levels deep, so children are walked recursively rather
    // than only at the top.
    child.appendChild (juce::ValueTree ("grandchild"), nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree ("other"), nullptr);
    return tree;
}
} // namespace

TEST (WrapperStateChecks, TreesTheFrameworkWritesAreReadable)
{
    juce::ValueTree bypassOnly (privateDataName);
    bypassOnly.setProperty ("Bypass", false, nullptr);

    // Covers an empty root, a root with one property, and the tree holding every value kind.
    for (const auto& tree : { juce::ValueTree (privateDataName), bypassOnly, everyKindOfTree() })
    {
        // On failure, the trace prints the tree as XML, so the failing case is visible.
        SCOPED_TRACE (tree.toXmlString().toStdString());
        const auto bytes = streamOf (tree);
        EXPECT_TRUE (readable (bytes));

        // The type is compared exactly, and only at the root.
        EXPECT_FALSE (readable (bytes, "JUCEPrivateDatA"));
        EXPECT_FALSE (readable (bytes, "JUCEPrivate"));
    }

    // A child serialised alone passes under its own type, so the expected type comes from the
    // caller, not from a fixed name.
    EXPECT_TRUE (readable (streamOf (everyKindOfTree().getChild (0)), "child"));
}

TEST (WrapperStateChecks, EveryCutOrExtendedTreeIsRefused)
{
    // Whatever the cut, the stream announces more than the bytes hold; and a
    // trailer's length counts the tree's bytes exactly.
    const auto bytes = streamOf (everyKindOfTree());

    // Tries every prefix from zero bytes up to one byte short, so each field boundary is also
    // tried as a cut.
    for (size_t size = 0; size < bytes.getSize(); ++size)
        EXPECT_FALSE (WrapperStateChecks::isReadableTree (bytes.getData(), size, privateDataName)) << size;

    auto longer = bytes;
    // One extra zero byte after a complete tree is enough to refuse it: the bytes must end exactly
    // where the tree ends.
    longer.append ("", 1);
    EXPECT_FALSE (readable (longer));
    // A null pointer with size zero is refused rather than read.
    EXPECT_FALSE (WrapperStateChecks::isReadableTree (nullptr, 0, privateDataName));
    // A null type is refused even when the bytes hold a valid tree.
    EXPECT_FALSE (WrapperStateChecks::isReadableTree (bytes.getData(), bytes.getSize(), nullptr));
}

TEST (WrapperStateChecks, CountsTheBytesCannotBackAreRefused)
{
    // 2^31 - 1 is the largest count a stored int can announce, far beyond any bytes present.
    const int huge = std::numeric_limits<int>::max();

    struct Row
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool readable;
    };

    // Each row is built by hand: `count` writes a compressed int as a length byte followed by that
    // many value bytes (the top bit of the length marks a negative value), and raw bytes follow
    // the framework's value markers: 1 int, 2 true, 3 false, 5 string, 7 array, 8 binary. For the
    // two-boolean array, the array's size of 9 is the marker 7, the length 2 written as 1, 2, then
    // two elements of 2 bytes of size plus 1 byte each: 3 + 3 + 3 = 9.
    const std::vector<Row> rows {
        { "bypass on, as written", TreeBytes().text (privateDataName).count (1).text ("Bypass").count (1).raw ({ 2 }).count (0).bytes(), true },
        { "property count 2^31 - 1", TreeBytes().text (privateDataName).count (huge).count (0).bytes(), false },
        { "property count one more than present",
          TreeBytes().text (privateDataName).count (2).text ("Bypass").count (1).raw ({ 2 }).count (0).bytes(), false },
        { "negative property count", TreeBytes().text (privateDataName).count (-1).count (0).bytes(), false },
        { "negative zero", TreeBytes().text (privateDataName).raw ({ 0x80 }).count (0).bytes(), false },
        { "count of five bytes", TreeBytes().text (privateDataName).raw ({ 5, 0, 0, 0, 0, 0 }).count (0).bytes(), false },
        { "count whose bytes are missing", TreeBytes().text (privateDataName).raw ({ 4, 1 }).bytes(), false },
        { "child count 2^31 - 1", TreeBytes().text (privateDataName).count (0).count (huge).bytes(), false },
        { "empty child type", TreeBytes().text (privateDataName).count (0).count (1).text ("").count (0).count (0).bytes(), false },
        { "empty property name", TreeBytes().text (privateDataName).count (1).text ("").count (1).raw ({ 2 }).count (0).bytes(), false },
        { "empty root type", TreeBytes().text ("").count (0).count (0).bytes(), false },
        { "value without a terminated name", TreeBytes().text (privateDataName).count (1).raw ({ 'B' }).bytes(), false },
        { "array count 2^31 - 1",
          TreeBytes().text (privateDataName).count (1).text ("a").count (6).raw ({ 7 }).count (huge).count (0).bytes(), false },
        { "array count one more than present",
          TreeBytes().text (privateDataName).count (1).text ("a").count (6).raw ({ 7, 1, 2 }).count (1).raw ({ 2 }).count (0).bytes(), false },
        { "array of two booleans",
          TreeBytes().text (privateDataName).count (1).text ("a").count (9).raw ({ 7, 1, 2 }).count (1).raw ({ 2 }).count (1).raw ({ 3 }).count (0).bytes(), true },
        { "array size shorter than its elements",
          TreeBytes().text (privateDataName).count (1).text ("a").count (8).raw ({ 7, 1, 2 }).count (1).raw ({ 2 }).count (1).raw ({ 3 }).count (0).bytes(), false },
        { "string size 2^31 - 1", TreeBytes().text (privateDataName).count (1).text ("s").count (huge).raw ({ 5, 'x', 0 }).count (0).bytes(), false },
        { "binary size 2^31 - 1", TreeBytes().text (privateDataName).count (1).text ("b").count (huge).raw ({ 8, 1 }).count (0).bytes(), false },
        { "int of the wrong size", TreeBytes().text (privateDataName).count (1).text ("i").count (4).raw ({ 1, 0, 0, 0 }).count (0).bytes(), false },
        { "boolean with a payload", TreeBytes().text (privateDataName).count (1).text ("b").count (2).raw ({ 2, 0 }).count (0).bytes(), false },
        { "unknown kind, skipped by its size", TreeBytes().text (privateDataName).count (1).text ("u").count (3).raw ({ 99, 1, 2 }).count (0).bytes(), true },
        { "empty value", TreeBytes().text (privateDataName).count (1).text ("v").count (0).count (0).bytes(), true },
    };

    // The row's description is printed on failure, so a failing row can be named.
    for (const auto& row : rows)
        EXPECT_EQ (readable (row.bytes), row.readable) << row.what;
}

TEST (WrapperStateChecks, NestingAndItemCountAreBounded)
{
    // Trees and arrays nested to the limit are read; one level more is not.
    auto nestedTrees = [] (int levels)
    {
        // The root counts as the first level; each pass hangs one child under the last, so the
        // stream is exactly `levels` trees deep.
        juce::ValueTree root (privateDataName), parent = root;
        for (int level = 1; level < levels; ++level)
        {
            juce::ValueTree child ("c");
            parent.appendChild (child, nullptr);
            parent = child;
        }
        return streamOf (root);
    };
    EXPECT_TRUE (readable (nestedTrees (WrapperStateChecks::maxTreeDepth)));
    EXPECT_FALSE (readable (nestedTrees (WrapperStateChecks::maxTreeDepth + 1)));

    auto nestedArrays = [] (int levels)
    {
        juce::var value (true);
        // For example, with `levels` 4 the loop wraps the boolean twice, so the root, two arrays
        // and the boolean make four levels.
        for (int level = 2; level < levels; ++level) // the root and the value are levels too
            value = juce::Array<juce::var> { value };
        juce::ValueTree root (privateDataName);
        root.setProperty ("a", value, nullptr);
        return streamOf (root);
    };
    EXPECT_TRUE (readable (nestedArrays (WrapperStateChecks::maxTreeDepth)));
    EXPECT_FALSE (readable (nestedArrays (WrapperStateChecks::maxTreeDepth + 1)));

    auto withItems = [] (int properties, int children, int elements)
    {
        juce::ValueTree root (privateDataName);
        // Distinct names are needed because setting a name that already exists replaces the value
        // instead of adding one.
        for (int i = 0; i < properties; ++i)
            root.setProperty ("p" + juce::String (i), i, nullptr);
        for (int i = 0; i < children; ++i)
            root.appendChild (juce::ValueTree ("c"), nullptr);
        if (elements > 0)
        {
            juce::Array<juce::var> array;
            // Fills the array with `elements` copies of the int 1, so only the count of elements
            // varies.
            array.insertMultiple (0, juce::var (1), elements);
            root.setProperty ("a", array, nullptr);
        }
        return streamOf (root);
    };
    const auto limit = (int) WrapperStateChecks::maxTreeItems;
    EXPECT_TRUE (readable (withItems (limit, 0, 0)));
    EXPECT_FALSE (readable (withItems (limit + 1, 0, 0)));
    EXPECT_TRUE (readable (withItems (0, limit, 0)));
    EXPECT_FALSE (readable (withItems (0, limit + 1, 0)));
    EXPECT_TRUE (readable (withItems (0, 0, limit - 1))); // the array is a property itself
    EXPECT_FALSE (readable (withItems (0, 0, limit)));
    // Properties, children and array elements share one budget: half the limit each way, plus the
    // array property and its element, comes to at least one more than the limit, though no single
    // kind reaches it.
    EXPECT_FALSE (readable (withItems (limit / 2, limit / 2, 1)));
}

TEST (WrapperStateChecks, Base64BlocksTheFrameworkWritesAreDecodable)
{
    // A fixed seed keeps the random bytes the same on every run.
    juce::Random random (7);

    // The sizes include zero, each remainder of a three-byte group, and a block over 64 KiB.
    for (const size_t size : { 0u, 1u, 2u, 3u, 4u, 5u, 249u, 1000u, 65537u })
    {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        const auto text = block.toBase64Encoding();
        EXPECT_TRUE (WrapperStateChecks::isDecodableBase64Block (text.toRawUTF8())) << size;

        // One byte more than the characters carry.
        const auto chars = text.fromFirstOccurrenceOf (".", false, false);
        // Each character carries 6 bits, so for example 4 characters carry 24 bits, which is 3
        // bytes; rounding down gives the most bytes the text can back.
        const auto carried = (size_t) chars.length() * 6 / 8;
        // The same characters with a count one byte larger must be refused.
        const auto raised = juce::String ((juce::int64) carried + 1) + "." + chars;
        EXPECT_FALSE (WrapperStateChecks::isDecodableBase64Block (raised.toRawUTF8())) << size;
    }
}

TEST (WrapperStateChecks, Base64CountsTheCharactersCannotCarryAreRefused)
{
    // The count before the dot must be plain decimal digits that fit in an int and that the
    // characters after it can back. For example, "3.AB  " has only two alphabet characters, 12
    // bits, which is 1 byte against 3 announced.
    const struct
    {
        const char* text;
        bool decodable;
    } rows[] = {
        { "3.ABCD", true },           // four characters carry three bytes
        { "4.ABCD", false },
        { "3.AB CD", true },          // the decoder skips characters outside its alphabet
        { "3.AB\x01\xc3\xa9" "CD", true },
        { "3.AB  ", false },
        { "0.", true },
        { "-1.ABCD", false },
        { "-0.ABCD", false },
        { "+3.ABCD", false },
        { " 3.ABCD", false },
        { "2147483647.ABCD", false },  // the largest int, but too few characters
        { "2147483648.ABCD", false },  // 2^31
        { "4294967299.ABCD", false },  // wraps to 3 in 32 bits
        { "99999999999999999999999.ABCD", false },
        { ".ABCD", false },
        { "3ABCD", false },
        { "3", false },
        { "", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (WrapperStateChecks::isDecodableBase64Block (row.text), row.decodable) << row.text;

    // A null text is refused rather than parsed.
    EXPECT_FALSE (WrapperStateChecks::isDecodableBase64Block (nullptr));
}

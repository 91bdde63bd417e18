#pragma once

// VST3 component chunks as a host hands them over: the processor's block,
// then the wrapper's trailer (a 64-bit zero, the private tree, the tree's
// 64-bit length, the 15 bytes "JUCEPrivateData"), and a table of the ways a
// cut, mixed-up or overwritten project damages the trailer. Shared by the
// host tests and the chunk-loading benchmark.
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace DamagedChunks
{
inline constexpr char identifier[] = "JUCEPrivateData";

// The zero, the length and the identifier around the tree.
inline constexpr size_t trailerOverhead = 8 + 8 + sizeof (identifier) - 1;

// Bytes in the framework's binary tree form, written piece by piece so that
// any count can go anywhere. Counts are the framework's compressed ints: a
// byte with the number of little-endian bytes that follow and the sign in its
// top bit.
struct TreeBytes
{
    std::string data; // grows by doubling: a deep tree is written a few bytes at a time

    TreeBytes& text (const char* s, bool terminated = true)
    {
        data.append (s, std::strlen (s) + (terminated ? 1 : 0));
        return *this;
    }
    TreeBytes& count (int n)
    {
        juce::MemoryOutputStream out;
        out.writeCompressedInt (n);
        data.append (static_cast<const char*> (out.getData()), out.getDataSize());
        return *this;
    }
    TreeBytes& raw (std::initializer_list<int> bytes)
    {
        for (auto b : bytes)
            data.push_back ((char) b);
        return *this;
    }
    // A boolean value: its size (one byte), then its marker.
    TreeBytes& boolean (bool on) { return count (1).raw ({ on ? 2 : 3 }); }
    juce::MemoryBlock bytes() const { return { data.data(), data.size() }; }
};

// The private tree as the wrapper writes it.
inline juce::MemoryBlock bypassTree (bool on)
{
    juce::ValueTree tree (identifier);
    tree.setProperty ("Bypass", on, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock chunkOf (const juce::MemoryBlock& block, const juce::MemoryBlock& tree, uint64_t storedLength)
{
    juce::MemoryOutputStream out;
    out << block;
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 ((juce::int64) storedLength);
    out << identifier;
    return out.getMemoryBlock();
}

inline juce::MemoryBlock chunkOf (const juce::MemoryBlock& block, bool bypass)
{
    const auto tree = bypassTree (bypass);
    return chunkOf (block, tree, tree.getSize());
}

struct Row
{
    const char* what;
    juce::MemoryBlock chunk;
    bool trailerUsable; // else the bypass switch must keep its value
};

// Every chunk carries `block` and a trailer that, were it read, would set
// bypass to `on`. Only the first row's trailer is sound.
inline std::vector<Row> rows (const juce::MemoryBlock& block, bool on, int nestingLevels = 300000)
{
    const auto tree = bypassTree (on);
    const auto treeBytes = (uint64_t) tree.getSize();
    const auto chunkBytes = (uint64_t) block.getSize() + trailerOverhead + treeBytes;
    std::vector<Row> result;

    auto withLength = [&] (const char* what, uint64_t length, bool usable)
    { result.push_back ({ what, chunkOf (block, tree, length), usable }); };

    withLength ("stored length: true", treeBytes, true);
    withLength ("stored length: 0", 0, false);
    withLength ("stored length: exactly fitting", chunkBytes - trailerOverhead, false);
    withLength ("stored length: one more than true", treeBytes + 1, false);
    withLength ("stored length: one less than true", treeBytes - 1, false);
    withLength ("stored length: first that no longer fits", chunkBytes - trailerOverhead + 1, false);
    withLength ("stored length: the chunk size", chunkBytes, false);
    withLength ("stored length: 2^31", uint64_t { 1 } << 31, false);
    withLength ("stored length: 2^63", uint64_t { 1 } << 63, false);
    withLength ("stored length: 2^64 - 1", ~uint64_t { 0 }, false);

    auto withTree = [&] (const char* what, const TreeBytes& damaged)
    {
        const auto bytes = damaged.bytes();
        result.push_back ({ what, chunkOf (block, bytes, bytes.getSize()), false });
    };

    const int huge = std::numeric_limits<int>::max();
    auto withBypass = [on] (const char* type) // the type, then the Bypass property
    {
        TreeBytes t;
        t.text (type).count (1).text ("Bypass").boolean (on);
        return t;
    };

    withTree ("tree: property count 2^31 - 1", TreeBytes().text (identifier).count (huge));
    withTree ("tree: child count 2^31 - 1", withBypass (identifier).count (huge));
    withTree ("tree: array count 2^31 - 1",
              TreeBytes().text (identifier).count (1).text ("Bypass").count (6).raw ({ 7 }).count (huge).count (0));
    withTree ("tree: string size 2^31 - 1",
              TreeBytes().text (identifier).count (1).text ("Bypass").count (huge).raw ({ 5, '1', 0 }).count (0));
    withTree ("tree: binary size 2^31 - 1",
              TreeBytes().text (identifier).count (1).text ("Bypass").count (huge).raw ({ 8, 1 }).count (0));
    withTree ("tree: negative property count", TreeBytes().text (identifier).count (-1).count (0));
    withTree ("tree: count of five bytes", TreeBytes().text (identifier).raw ({ 5, 1, 0, 0, 0, 0 }).count (0));
    {
        // Each level a child named "c" with no properties and one child.
        TreeBytes t;
        t.text (identifier).count (0).count (1);
        for (int level = 0; level < nestingLevels; ++level)
            t.text ("c").count (0).count (1);
        withTree ("tree: deeply nested children", t.text ("c").count (0).count (0));
    }
    withTree ("tree: wrong type name", withBypass ("JUCEPrivateDatA").count (0));
    withTree ("tree: empty type name", withBypass ("").count (0));
    withTree ("tree: type without its terminator", TreeBytes().text (identifier, false));
    withTree ("tree: a byte after the tree", withBypass (identifier).count (0).raw ({ 0 }));
    {
        // A sound tree, but the 64-bit zero in front of it is not zero.
        auto chunk = chunkOf (block, tree, treeBytes);
        static_cast<char*> (chunk.getData())[block.getSize()] = 1;
        result.push_back ({ "no zero in front of the tree", chunk, false });
    }
    return result;
}
} // namespace DamagedChunks

// The saved state as a VST3 host stores it: the built bundle loaded through
// JUCE's VST3 hosting, its component state read and written the way a DAW
// keeps it in a project.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace
{
const char privateDataName[] = "JUCEPrivateData"; // the wrapper's trailer ends with these 15 bytes

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, OMBREL_VST3_BUNDLE);

    if (types.size() != 1)
    {
        ADD_FAILURE() << "the bundle lists " << types.size() << " plug-ins";
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// JUCE's host keeps a VST3 plug-in's state as XML of its own, with the
// component state in base 64 under "IComponent".
juce::MemoryBlock componentChunkOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock chunk;

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        ADD_FAILURE() << "no component state in the host's wrapper";

    return chunk;
}

void setComponentChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (hostState, bytes);
    instance.setStateInformation (bytes.getData(), (int) bytes.getSize());
}

// A component chunk taken apart from its end: the trailer's identifier, the
// stored length of the private tree, the tree, a 64-bit zero, and before all
// of them the processor's own block.
struct ComponentChunk
{
    juce::MemoryBlock block;
    juce::ValueTree privateData;
    bool wellFormed = false;
};

ComponentChunk takeApart (const juce::MemoryBlock& chunk)
{
    ComponentChunk parts;
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const auto size = chunk.getSize();
    const size_t nameBytes = sizeof (privateDataName) - 1;

    if (size < nameBytes + 16 || std::memcmp (bytes + size - nameBytes, privateDataName, nameBytes) != 0)
        return parts;

    const auto treeBytes = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - nameBytes - 8);

    if (treeBytes + nameBytes + 16 > size)
        return parts;

    const auto treeStart = size - nameBytes - 8 - treeBytes;

    if (juce::ByteOrder::littleEndianInt64 (bytes + treeStart - 8) != 0)
        return parts;

    parts.privateData = juce::ValueTree::readFromData (bytes + treeStart, treeBytes);
    parts.block = juce::MemoryBlock (bytes, treeStart - 8);
    parts.wellFormed = true;
    return parts;
}

// The values the block's PARAM elements carry, by id.
std::map<juce::String, double> valuesIn (const juce::MemoryBlock& block)
{
    std::map<juce::String, double> values;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");

    return values;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

// Parameter changes reach a VST3 component with the next processing call.
void setThroughHost (juce::AudioPluginInstance& instance, const std::map<juce::String, float>& normalisedByName)
{
    for (const auto& [name, value] : normalisedByName)
        if (auto* parameter = parameterNamed (instance, name))
            parameter->setValueNotifyingHost (value);

    instance.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();
}

const std::map<juce::String, float> nonDefault { { "Gain", 0.4237f }, { "Peak Reduction", 0.125f }, { "Limit", 1.0f },
                                                 { "Meter", 1.0f }, { "Power", 0.0f }, { "Bypass", 1.0f } };

const std::map<juce::String, double> nonDefaultInBlock { { "gain", 42.36999893188477 }, { "peakReduction", 12.5 },
                                                         { "limitMode", 1.0 }, { "meterMode", 2.0 }, { "power", 0.0 } };
} // namespace

TEST (StateHost, ComponentStateIsTheBlockFollowedByTheWrapperTrailer)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto chunk = componentChunkOf (*plugin);
    const auto parts = takeApart (chunk);
    ASSERT_TRUE (parts.wellFormed) << chunk.getSize() << " bytes";

    const auto expectedText = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?> )"
                                            R"(<Ombrel_STATE><PARAM id="gain" value="50.0"/><PARAM id="limitMode" value="0.0"/>)"
                                            R"(<PARAM id="meterMode" value="1.0"/><PARAM id="peakReduction" value="35.0"/>)"
                                            R"(<PARAM id="power" value="1.0"/></Ombrel_STATE>)");
    juce::MemoryOutputStream expectedBlock;
    expectedBlock.writeInt (0x21324356);
    expectedBlock.writeInt (expectedText.getNumBytesAsUTF8());
    expectedBlock << expectedText;
    expectedBlock.writeByte (0);
    EXPECT_EQ (parts.block.getSize(), 249u);
    EXPECT_TRUE (parts.block == expectedBlock.getMemoryBlock());

    EXPECT_EQ (parts.privateData.getType().toString(), privateDataName);
    ASSERT_TRUE (parts.privateData.hasProperty ("Bypass"));
    EXPECT_FALSE ((bool) parts.privateData.getProperty ("Bypass"));
}

TEST (StateHost, ComponentStateRestoresTheValuesAndBypassInAFreshInstance)
{
    auto source = loadPlugin();
    ASSERT_NE (source, nullptr);
    setThroughHost (*source, nonDefault);

    const auto chunk = componentChunkOf (*source);
    const auto sourceParts = takeApart (chunk);
    ASSERT_TRUE (sourceParts.wellFormed);
    EXPECT_EQ (valuesIn (sourceParts.block), nonDefaultInBlock);
    EXPECT_TRUE ((bool) sourceParts.privateData.getProperty ("Bypass"));

    auto restored = loadPlugin();
    ASSERT_NE (restored, nullptr);
    setComponentChunk (*restored, chunk);

    // What the host sees, and what the restored component saves again.
    for (const auto& [name, value] : nonDefault)
        if (auto* parameter = parameterNamed (*restored, name))
            EXPECT_NEAR (parameter->getValue(), value, 1.0e-6) << name;

    const auto restoredParts = takeApart (componentChunkOf (*restored));
    ASSERT_TRUE (restoredParts.wellFormed);
    EXPECT_TRUE (restoredParts.block == sourceParts.block);
    EXPECT_TRUE ((bool) restoredParts.privateData.getProperty ("Bypass"));
}

TEST (StateHost, ChunkWithoutTrailerReachesTheProcessorWhole)
{
    auto source = loadPlugin();
    ASSERT_NE (source, nullptr);
    setThroughHost (*source, nonDefault);
    const auto block = takeApart (componentChunkOf (*source)).block;

    // Cutting the 31 bytes or more of a trailer from the bare block would
    // take its end tag away, and the block would be ignored.
    auto restored = loadPlugin();
    ASSERT_NE (restored, nullptr);
    setComponentChunk (*restored, block);

    const auto parts = takeApart (componentChunkOf (*restored));
    ASSERT_TRUE (parts.wellFormed);
    EXPECT_TRUE (parts.block == block);
    EXPECT_EQ (valuesIn (parts.block), nonDefaultInBlock);
    EXPECT_FALSE ((bool) parts.privateData.getProperty ("Bypass"));

    if (auto* bypass = parameterNamed (*restored, "Bypass"))
        EXPECT_EQ (bypass->getValue(), 0.0f);
}

//==============================================================================
// Damaged trailers, as a host hands them over from a project that was cut,
// mixed up or overwritten: the host must live on, the intact block in front
// of the trailer must still restore, and a trailer that cannot be used must
// leave the bypass switch as it was.
namespace
{
// The framework's compressed int: a byte with the count of little-endian
// bytes that follow and the sign in its top bit.
struct TreeBytes
{
    juce::MemoryOutputStream out;

    TreeBytes& text (const char* s, bool terminated = true)
    {
        out.write (s, std::strlen (s) + (terminated ? 1 : 0));
        return *this;
    }
    TreeBytes& count (int n)
    {
        out.writeCompressedInt (n);
        return *this;
    }
    TreeBytes& raw (std::initializer_list<int> bytes)
    {
        for (auto b : bytes)
            out.writeByte ((char) b);
        return *this;
    }
    // A boolean value: one byte of size, then its marker.
    TreeBytes& boolean (bool on) { return count (1).raw ({ on ? 2 : 3 }); }
    juce::MemoryBlock bytes() const { return out.getMemoryBlock(); }
};

juce::MemoryBlock bypassTree (bool on)
{
    juce::ValueTree tree (privateDataName);
    tree.setProperty ("Bypass", on, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock chunkOf (const juce::MemoryBlock& block, const juce::MemoryBlock& tree, uint64_t storedLength)
{
    juce::MemoryOutputStream out;
    out << block;
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 ((juce::int64) storedLength);
    out << privateDataName;
    return out.getMemoryBlock();
}

constexpr size_t trailerOverhead = 8 + 8 + sizeof (privateDataName) - 1; // zero, length, identifier

bool bypassOf (juce::AudioPluginInstance& instance)
{
    return takeApart (componentChunkOf (instance)).privateData.getProperty ("Bypass");
}

struct DamagedChunk
{
    const char* what;
    juce::MemoryBlock chunk;
    bool trailerUsable; // else the bypass switch must keep its value
};

// Every chunk below carries the block with non-default values and a trailer
// that, were it read, would turn bypass `on`.
std::vector<DamagedChunk> damagedChunks (const juce::MemoryBlock& block, bool on)
{
    const auto tree = bypassTree (on);
    const auto treeBytes = (uint64_t) tree.getSize();
    const auto chunkBytes = (uint64_t) block.getSize() + trailerOverhead + treeBytes;
    std::vector<DamagedChunk> rows;

    auto withLength = [&] (const char* what, uint64_t length, bool usable)
    { rows.push_back ({ what, chunkOf (block, tree, length), usable }); };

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

    auto withTree = [&] (const char* what, const juce::MemoryBlock& damagedTree)
    { rows.push_back ({ what, chunkOf (block, damagedTree, damagedTree.getSize()), false }); };

    auto bypassProperty = [on] (TreeBytes& t) -> TreeBytes& { return t.text ("Bypass").boolean (on); };
    const int huge = std::numeric_limits<int>::max();

    withTree ("tree: property count 2^31 - 1", TreeBytes().text (privateDataName).count (huge).bytes());
    {
        TreeBytes t;
        t.text (privateDataName).count (1);
        withTree ("tree: child count 2^31 - 1", bypassProperty (t).count (huge).bytes());
    }
    withTree ("tree: array count 2^31 - 1",
              TreeBytes().text (privateDataName).count (1).text ("Bypass").count (6).raw ({ 7 }).count (huge).count (0).bytes());
    withTree ("tree: string size 2^31 - 1",
              TreeBytes().text (privateDataName).count (1).text ("Bypass").count (huge).raw ({ 5, '1', 0 }).count (0).bytes());
    withTree ("tree: binary size 2^31 - 1",
              TreeBytes().text (privateDataName).count (1).text ("Bypass").count (huge).raw ({ 8, 1 }).count (0).bytes());
    withTree ("tree: negative property count", TreeBytes().text (privateDataName).count (-1).count (0).bytes());
    withTree ("tree: count of five bytes", TreeBytes().text (privateDataName).raw ({ 5, 1, 0, 0, 0, 0 }).count (0).bytes());
    {
        // Each level a child named "c" with no properties and one child.
        TreeBytes t;
        t.text (privateDataName).count (0).count (1);
        for (int level = 0; level < 300000; ++level)
            t.text ("c").count (0).count (1);
        t.text ("c").count (0).count (0);
        withTree ("tree: nested 300,000 levels deep", t.bytes());
    }
    {
        TreeBytes t;
        t.text ("JUCEPrivateDatA").count (1);
        withTree ("tree: wrong type name", bypassProperty (t).count (0).bytes());
    }
    {
        TreeBytes t;
        t.text ("").count (1);
        withTree ("tree: empty type name", bypassProperty (t).count (0).bytes());
    }
    withTree ("tree: type without its terminator", TreeBytes().text (privateDataName, false).bytes());
    {
        TreeBytes t;
        t.text (privateDataName).count (1);
        withTree ("tree: a byte after the tree", bypassProperty (t).count (0).raw ({ 0 }).bytes());
    }
    {
        // A valid tree, but the 64-bit zero in front of it is not zero.
        auto chunk = chunkOf (block, tree, treeBytes);
        static_cast<char*> (chunk.getData())[block.getSize()] = 1;
        rows.push_back ({ "no zero in front of the tree", chunk, false });
    }
    return rows;
}
} // namespace

TEST (StateHost, DamagedTrailersKeepTheHostAliveAndTheBlockRestored)
{
    auto source = loadPlugin();
    auto restored = loadPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (restored, nullptr);

    const auto defaultBlock = takeApart (componentChunkOf (*source)).block;
    setThroughHost (*source, nonDefault);
    const auto block = takeApart (componentChunkOf (*source)).block;
    ASSERT_EQ (valuesIn (block), nonDefaultInBlock);

    for (const bool bypassBefore : { false, true })
    {
        for (const auto& row : damagedChunks (block, ! bypassBefore))
        {
            SCOPED_TRACE (juce::String (row.what) + ", bypass " + (bypassBefore ? "on" : "off") + " before, "
                          + juce::String (row.chunk.getSize()) + " bytes");

            // Defaults, with bypass as the row needs it before.
            setComponentChunk (*restored, chunkOf (defaultBlock, bypassTree (bypassBefore),
                                                   bypassTree (bypassBefore).getSize()));
            ASSERT_EQ (bypassOf (*restored), bypassBefore);

            setComponentChunk (*restored, row.chunk);

            const auto parts = takeApart (componentChunkOf (*restored));
            ASSERT_TRUE (parts.wellFormed);
            EXPECT_EQ (valuesIn (parts.block), nonDefaultInBlock);
            EXPECT_EQ ((bool) parts.privateData.getProperty ("Bypass"), row.trailerUsable ? ! bypassBefore : bypassBefore);

            if (auto* bypass = parameterNamed (*restored, "Bypass"))
                EXPECT_EQ (bypass->getValue() >= 0.5f, row.trailerUsable ? ! bypassBefore : bypassBefore);
        }
    }
}

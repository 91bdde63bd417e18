// The saved state as a VST3 host stores it: the built bundle loaded through
// JUCE's VST3 hosting, its component state read and written the way a DAW
// keeps it in a project.
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/DamagedChunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace
{
const auto& privateDataName = DamagedChunks::identifier; // the wrapper's trailer ends with these 15 bytes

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
        for (const auto& row : DamagedChunks::rows (block, ! bypassBefore))
        {
            SCOPED_TRACE (juce::String (row.what) + ", bypass " + (bypassBefore ? "on" : "off") + " before, "
                          + juce::String (row.chunk.getSize()) + " bytes");

            // Defaults, with bypass as the row needs it before; a sound
            // trailer restores it either way.
            setComponentChunk (*restored, DamagedChunks::chunkOf (defaultBlock, bypassBefore));
            auto parts = takeApart (componentChunkOf (*restored));
            ASSERT_TRUE (parts.wellFormed);
            ASSERT_EQ ((bool) parts.privateData.getProperty ("Bypass"), bypassBefore);

            setComponentChunk (*restored, row.chunk);

            const auto bypassAfter = row.trailerUsable ? ! bypassBefore : bypassBefore;
            parts = takeApart (componentChunkOf (*restored));
            ASSERT_TRUE (parts.wellFormed);
            EXPECT_EQ (valuesIn (parts.block), nonDefaultInBlock);
            EXPECT_EQ ((bool) parts.privateData.getProperty ("Bypass"), bypassAfter);

            if (auto* bypass = parameterNamed (*restored, "Bypass"))
                EXPECT_EQ (bypass->getValue() >= 0.5f, bypassAfter);
        }
    }
}

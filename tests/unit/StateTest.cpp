/*
 * Tests the processor's saved state of five parameters against hand-built blocks in the
 * framework's binary wrapper: a four-byte magic number, a little-endian length of the text, the
 * UTF-8 XML text, then a zero byte. The helpers in the anonymous namespace build and unpack such
 * blocks, set parameters through their normalised values, and read them back as raw atomics in
 * their own units. The tests check the default block byte for byte, exact round trips, a table of
 * damaged or unusual blocks that must either restore to given values or be ignored, and what other
 * content a block carries into later saves. A seeded random mutation run closes the file.
 */
#include "ParameterIDs.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
// The five parameter values in their own units, in the order of the saved
// block's PARAM elements.
struct Values
{
    float gain, limitMode, meterMode, peakReduction, power;

    // Exact float comparison on purpose: restored values must match bit for bit, and ASSERT_EQ on
    // read() results depends on this operator.
    bool operator== (const Values& other) const
    {
        return gain == other.gain && limitMode == other.limitMode && meterMode == other.meterMode
               && peakReduction == other.peakReduction && power == other.power;
    }
};

// Lets gtest print a whole Values in failure messages instead of raw bytes.
std::ostream& operator<< (std::ostream& out, const Values& v)
{
    return out << "{gain " << v.gain << ", limitMode " << v.limitMode << ", meterMode " << v.meterMode
               << ", peakReduction " << v.peakReduction << ", power " << v.power << "}";
}

// Must agree with the values written in defaultText; an empty root element is expected to restore
// exactly these.
constexpr Values defaults { 50.0f, 0.0f, 1.0f, 35.0f, 1.0f };

// Start values for the table: every one differs from its default.
constexpr Values changed { 12.5f, 1.0f, 2.0f, 60.25f, 0.0f };

// The values of goodParams below: every one differs from both sets above,
// except power, which can only differ from the start value.
constexpr Values good { 20.0f, 0.0f, 0.0f, 75.5f, 1.0f };

// The trailing space after the declaration is part of the saved text, so every byte-for-byte
// comparison built from this string depends on it.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// 240 bytes in all (asserted in the first test); wrapped, this gives the 249-byte default block.
const std::string defaultText = declaration
                                + R"(<Ombrel_STATE><PARAM id="gain" value="50.0"/><PARAM id="limitMode" value="0.0"/>)"
                                  R"(<PARAM id="meterMode" value="1.0"/><PARAM id="peakReduction" value="35.0"/>)"
                                  R"(<PARAM id="power" value="1.0"/></Ombrel_STATE>)";

// Kept apart from the other four so rows can drop gain, rename its id or put it under another
// element while the rest stay good.
const std::string goodGain = R"(<PARAM id="gain" value="20.0"/>)";
const std::string goodOthers = R"(<PARAM id="limitMode" value="0.0"/><PARAM id="meterMode" value="0.0"/>)"
                               R"(<PARAM id="peakReduction" value="75.5"/><PARAM id="power" value="1.0"/>)";
const std::string goodParams = goodGain + goodOthers;

std::string repeat (const std::string& piece, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += piece;

    return result;
}

// Children are pasted in verbatim with no escaping; the root name can be changed to test root
// matching.
std::string stateText (const std::string& children, const std::string& root = "Ombrel_STATE")
{
    return declaration + "<" + root + ">" + children + "</" + root + ">";
}

// Header, text and terminator as the framework's wrapper lays them out; the
// stored length may be given to differ from the text's.
juce::MemoryBlock wrap (const std::string& text, std::optional<uint32_t> storedLength = {}, bool terminator = true)
{
    // Example: 240 bytes of text give 8 header bytes, 240 text bytes and the terminator, 249 in
    // all.
    juce::MemoryOutputStream out;
    // Written little-endian, this gives the bytes 56 43 32 21 that the first test checks.
    out.writeInt (0x21324356);
    // Casting to int keeps the bit pattern, so lengths with the top bit set go out as the same
    // four bytes.
    out.writeInt ((int) storedLength.value_or ((uint32_t) text.size()));
    out.write (text.data(), text.size());

    if (terminator)
        out.writeByte (0);

    return out.getMemoryBlock();
}

// Drops the 8-byte header and the last byte, taken to be the terminator; blocks of 9 bytes or
// fewer yield an empty string.
std::string textOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9)
                               : std::string();
}

// Reads the raw atomic values in plain units, not normalised, so comparisons use the same numbers
// a Values literal holds.
Values read (OmbrelAudioProcessor& processor)
{
    auto value = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
    return { value (ParameterIDs::gain), value (ParameterIDs::limitMode), value (ParameterIDs::meterMode),
             value (ParameterIDs::peakReduction), value (ParameterIDs::power) };
}

// Each value is turned into the parameter's 0..1 range before being set, the same path a host
// takes.
void set (OmbrelAudioProcessor& processor, const Values& v)
{
    auto setOne = [&] (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    setOne (ParameterIDs::gain, v.gain);
    setOne (ParameterIDs::limitMode, v.limitMode);
    setOne (ParameterIDs::meterMode, v.meterMode);
    setOne (ParameterIDs::peakReduction, v.peakReduction);
    setOne (ParameterIDs::power, v.power);
}

juce::MemoryBlock save (OmbrelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (OmbrelAudioProcessor& processor, const juce::MemoryBlock& block)
{
    // The block's size goes over as an int, as the framework's interface takes it.
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Every value inside its range, switches and the choice on whole values.
void expectLegal (const Values& v, const std::string& context)
{
    // A NaN fails both comparisons, so it is reported as out of range too.
    for (auto f : { v.gain, v.peakReduction })
        EXPECT_TRUE (f >= 0.0f && f <= 100.0f) << context << ": " << v;

    for (auto s : { v.limitMode, v.power })
        EXPECT_TRUE (s == 0.0f || s == 1.0f) << context << ": " << v;

    EXPECT_TRUE (v.meterMode == 0.0f || v.meterMode == 1.0f || v.meterMode == 2.0f) << context << ": " << v;
}
} // namespace

TEST (State, NewInstanceSavesTheDefaultBlockByteForByte)
{
    OmbrelAudioProcessor processor;
    const auto block = save (processor);

    // With the 8-byte header and the terminator these two sizes must add up: 240 + 9 = 249.
    ASSERT_EQ (defaultText.size(), 240u);
    const auto expected = wrap (defaultText);
    ASSERT_EQ (block.getSize(), 249u);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // Magic number, then the length 0xf0 = 240 in little-endian order.
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 0xf0, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, header, sizeof (header)), 0);
    EXPECT_EQ (textOf (block), defaultText);
    EXPECT_EQ (bytes[248], 0);
    EXPECT_TRUE (block == expected);
}

TEST (State, SavingReplacesWhateverTheBlockHeld)
{
    OmbrelAudioProcessor processor;
    const auto expected = wrap (defaultText);

    // Sizes below, equal to and above the 249-byte result: the old size and content must be
    // replaced, not kept or appended to.
    for (size_t priorSize : { (size_t) 0, (size_t) 17, (size_t) 249, (size_t) 4096 })
    {
        juce::MemoryBlock block (priorSize);

        // An empty block has no data to fill (JUCE would memset a null pointer).
        if (priorSize > 0)
            block.fillWith (0xaa);

        processor.getStateInformation (block);
        EXPECT_TRUE (block == expected) << "held " << priorSize << " bytes before";
    }
}

TEST (State, SavedBlockCarriesFloatDigitsAndRestoresExactly)
{
    OmbrelAudioProcessor processor;
    set (processor, { 42.37f, 1.0f, 0.0f, 3.5f, 0.0f });
    const auto block = save (processor);
    const auto text = textOf (block);

    // 42.37 is stored as the float nearest to it, written with 16 significant digits.
    EXPECT_NE (text.find (R"(<PARAM id="gain" value="42.36999893188477"/>)"), std::string::npos) << text;
    EXPECT_NE (text.find (R"(<PARAM id="limitMode" value="1.0"/>)"), std::string::npos) << text;
    EXPECT_NE (text.find (R"(<PARAM id="peakReduction" value="3.5"/>)"), std::string::npos) << text;
    // The length field counts only the text: block size less 8 header bytes and 1 terminator.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4), block.getSize() - 9);

    OmbrelAudioProcessor restored;
    restore (restored, block);
    EXPECT_EQ (read (restored), read (processor));
    // Saving the restored instance must repeat the very same bytes, not just the same values.
    EXPECT_TRUE (save (restored) == block);
}

TEST (State, EveryBlockThisSystemSavesRestoresAllFiveValuesExactly)
{
    std::mt19937 random (20261214);
    // Hundredths 0..10000 divided by 100 give every value from 0 to 100 in steps of 0.01.
    std::uniform_int_distribution<int> hundredths (0, 10000), switchPosition (0, 1), item (0, 2);
    // Both processors are reused, so each restore must overwrite all five values left by the last
    // one.
    OmbrelAudioProcessor source, target;

    for (int i = 0; i < 300; ++i)
    {
        set (source, { (float) hundredths (random) / 100.0f, (float) switchPosition (random), (float) item (random),
                       (float) hundredths (random) / 100.0f, (float) switchPosition (random) });
        const auto block = save (source);
        restore (target, block);
        ASSERT_EQ (read (target), read (source)) << textOf (block);
    }
}

TEST (State, RestoresOrIgnoresEachKindOfBlock)
{
    struct Row
    {
        std::string name;
        juce::MemoryBlock bytes;
        // Ignored rows expect every value still at the table's start value.
        std::optional<Values> expected; // none: the block is ignored
        std::optional<int> size {};      // the count handed over, if not the block's
        bool nullData = false;
    };

    const auto goodText = stateText (goodParams);
    const auto goodBlock = wrap (goodText);
    std::vector<Row> rows;

    // Prefixes of 0 to 8 bytes never reach past the header, so every one of them must be ignored.
    for (int n = 0; n <= 8; ++n)
        rows.push_back ({ "first " + std::to_string (n) + " bytes", juce::MemoryBlock (goodBlock.getData(), (size_t) n), {} });

    // The full good block, but with a count of -1.
    rows.push_back ({ "negative count", goodBlock, {}, -1 });
    // Null data paired with a nonzero count.
    rows.push_back ({ "no data with a count", {}, {}, 249, true });

    {
        auto wrongMagic = goodBlock;
        // Only the fourth magic byte changes; the rest of the block stays good.
        wrongMagic[3] = '?';
        rows.push_back ({ "other first four bytes", wrongMagic, {} });
    }

    rows.push_back ({ "length field 0", wrap (goodText, 0u), {} });
    rows.push_back ({ "length field with its top bit set", wrap (goodText, 0x80000000u | (uint32_t) goodText.size()), {} });
    rows.push_back ({ "length field all ones", wrap (goodText, 0xffffffffu), {} });
    // A length longer than the data is still restored from the text that is there, with or without
    // the terminator.
    rows.push_back ({ "length beyond the data", wrap (goodText, 100000u), good });
    rows.push_back ({ "length beyond the data, no terminator", wrap (goodText, 100000u, false), good });
    // A length 3 bytes short cuts the closing root tag, so the text is not whole XML.
    rows.push_back ({ "length short of the end tag", wrap (goodText, (uint32_t) goodText.size() - 3), {} });
    rows.push_back ({ "no declaration", wrap ("<Ombrel_STATE>" + goodParams + "</Ombrel_STATE>"), good });
    rows.push_back ({ "XML cut off", wrap (goodText.substr (0, goodText.size() - 20)), {} });
    rows.push_back ({ "not XML", wrap ("Ombrel_STATE gain=20"), {} });
    rows.push_back ({ "empty text", wrap (""), {} });
    rows.push_back ({ "another root name", wrap (stateText (goodParams, "Other_STATE")), {} });
    // The root name is matched without regard to case.
    rows.push_back ({ "root in lower case", wrap (stateText (goodParams, "ombrel_state")), good });
    // An empty root is not ignored: every missing parameter goes back to its default.
    rows.push_back ({ "empty root", wrap (declaration + "<Ombrel_STATE/>"), defaults });
    // Power is left out and comes back at its default 1, which differs from the start value 0.
    rows.push_back ({ "no power",
                      wrap (stateText (goodGain + R"(<PARAM id="limitMode" value="0.0"/><PARAM id="meterMode" value="0.0"/>)"
                                                  R"(<PARAM id="peakReduction" value="75.5"/>)")),
                      Values { 20.0f, 0.0f, 0.0f, 75.5f, 1.0f } });
    // Parameter ids, unlike the root name, must match exactly, so gain goes to its default 50.
    rows.push_back ({ "gain under the id Gain", wrap (stateText (R"(<PARAM id="Gain" value="20.0"/>)" + goodOthers)),
                      Values { 50.0f, 0.0f, 0.0f, 75.5f, 1.0f } });
    // 150 is clamped to 100; text that is not a number restores as 0; the three absent parameters
    // take their defaults.
    rows.push_back ({ "gain above its range, peak reduction no number",
                      wrap (stateText (R"(<PARAM id="gain" value="150"/><PARAM id="peakReduction" value="loud"/>)")),
                      Values { 100.0f, 0.0f, 1.0f, 0.0f, 1.0f } });
    // -3 is clamped to 0; switch and choice values go to the nearest position: 0.7 to 1, 1.6 to 2,
    // 0.2 to 0.
    rows.push_back ({ "values below range and off the switch positions",
                      wrap (stateText (R"(<PARAM id="gain" value="-3"/><PARAM id="limitMode" value="0.7"/>)"
                                       R"(<PARAM id="meterMode" value="1.6"/><PARAM id="power" value="0.2"/>)")),
                      Values { 0.0f, 1.0f, 2.0f, 35.0f, 0.0f } });
    // Gain first appears as 90 and then as 20 inside goodParams; the later 20 is expected.
    rows.push_back ({ "the same id twice: the last one holds",
                      wrap (stateText (R"(<PARAM id="gain" value="90.0"/>)" + goodParams)), good });
    rows.push_back ({ "a child element named otherwise", wrap (stateText (R"(<VALUE id="gain" value="20.0"/>)" + goodOthers)), good });
    rows.push_back ({ "unknown children, attributes and comments around",
                      wrap ("<!-- saved by hand -->\n<Ombrel_STATE version=\"7\">\n  <PARAM id=\"editor\" size=\"big\"><SUB a='1'/></PARAM>\n  "
                            + goodParams + "\n  <NOTE>text &amp; more <![CDATA[<raw>]]></NOTE>\n</Ombrel_STATE>\n"),
                      good });

    // Values that no limit catches, and text that would mislead the framework's reader.
    rows.push_back ({ "nan", wrap (stateText (R"(<PARAM id="gain" value="nan"/>)" + goodOthers)), Values { 0.0f, 0.0f, 0.0f, 75.5f, 1.0f } });
    // Exponents too long for any float: gain goes to its top of 100, both tiny and negative values
    // come out as 0, and the absent meterMode and power take defaults.
    rows.push_back ({ "exponents of many digits",
                      wrap (stateText (R"(<PARAM id="gain" value="4.2e004444444444444"/><PARAM id="peakReduction" value=" -5E+99999999999"/>)"
                                       R"(<PARAM id="limitMode" value="1e-99999999999"/>)")),
                      Values { 100.0f, 0.0f, 1.0f, 0.0f, 1.0f } });
    // -1e400 overflows a float to minus infinity and is clamped to 0 like a negative value.
    rows.push_back ({ "infinite values", wrap (stateText (R"(<PARAM id="gain" value="inf"/><PARAM id="peakReduction" value="-1e400"/>)")),
                      Values { 100.0f, 0.0f, 1.0f, 0.0f, 1.0f } });
    // The same content as the 20-deep row, ignored only because of the depth.
    rows.push_back ({ "nesting 100 deep", wrap (stateText (repeat ("<N>", 100) + repeat ("</N>", 100) + goodParams)), {} });
    rows.push_back ({ "nesting 20 deep", wrap (stateText (repeat ("<N>", 20) + repeat ("</N>", 20) + goodParams)), good });
    // Both texts end in the middle of a reference or a UTF-8 sequence and have no terminator after
    // them.
    rows.push_back ({ "character reference cut at the end of the data",
                      wrap (declaration + R"(<Ombrel_STATE><PARAM id="gain" value="&#x)", {}, false), {} });
    rows.push_back ({ "multi-byte character cut at the end of the data",
                      wrap (declaration + "<Ombrel_STATE>" + goodParams + "\xe2\x82", {}, false), {} });
    // 0xe9 alone is not valid UTF-8; the next row writes the same character as two UTF-8 bytes and
    // as a reference, and is accepted.
    rows.push_back ({ "bytes that are not UTF-8", wrap (stateText (goodParams + "<NOTE>caf\xe9</NOTE>")), {} });
    rows.push_back ({ "UTF-8 and character references", wrap (stateText (goodParams + "<NOTE t=\"&#233;\">caf\xc3\xa9</NOTE>")), good });
    // The entity refers to itself twice, so expanding it never ends; the block must be ignored.
    rows.push_back ({ "document type declaring entities",
                      wrap (R"(<!DOCTYPE Ombrel_STATE [<!ENTITY a "&a;&a;">]><Ombrel_STATE>)" + goodParams + "&a;</Ombrel_STATE>"), {} });
    rows.push_back ({ "processing instruction followed by text inside the root",
                      wrap (stateText (goodParams + "<?note?>text")), {} });
    rows.push_back ({ "an attribute twice on one element",
                      wrap (stateText (R"(<PARAM id="gain" value="50.0" value="1.0"/>)" + goodOthers)), {} });
    // The number before the dot claims a byte count; four base64 characters hold 3 bytes, so only
    // 3 is accepted and 4 or 2000000000 are not.
    rows.push_back ({ "binary attribute claiming more bytes than it holds",
                      wrap (stateText (goodParams + R"(<X base64:blob="2000000000.AAAA"/>)")), {} });
    rows.push_back ({ "binary attribute of the framework's form",
                      wrap (stateText (goodParams + R"(<X base64:blob="3.AAAA"/>)")), good });
    rows.push_back ({ "binary attribute one byte beyond its characters",
                      wrap (stateText (goodParams + R"(<X base64:blob="4.AAAA"/>)")), {} });
    // 1,100,000 dashes put the text past 1 MiB, 1,048,576 bytes.
    rows.push_back ({ "text beyond 1 MiB", wrap (stateText (goodParams + "<!--" + std::string (1100000, '-') + "x-->")), {} });
    // Root 1, five PARAMs with two attributes each 15, and 242 X elements: 258 in all.
    rows.push_back ({ "more than 256 elements and attributes", wrap (stateText (goodParams + repeat ("<X/>", 242))), {} });
    // Root 1 plus gain's element and two attributes 3, plus 252 X: also 256, yet the table expects
    // the block to be ignored.
    rows.push_back ({ "256 elements and attributes, parameters missing",
                      wrap (stateText (goodGain + repeat ("<X/>", 252))), {} });
    // 1 + 15 + 240 = 256, the most that is accepted.
    rows.push_back ({ "256 elements and attributes", wrap (stateText (goodParams + repeat ("<X/>", 240))), good });
    rows.push_back ({ "a name of 65 bytes", wrap (stateText (goodParams + "<" + std::string (65, 'N') + "/>")), {} });
    rows.push_back ({ "a name of 64 bytes", wrap (stateText (goodParams + "<" + std::string (64, 'N') + "/>")), good });
    // 257 references each stand for one character; the next row's 256 characters take 512 bytes
    // and are accepted, so the limit counts characters, not bytes.
    rows.push_back ({ "a value of 257 characters", wrap (stateText (goodParams + "<X a='" + repeat ("&#233;", 257) + "'/>")), {} });
    rows.push_back ({ "a value of 256 characters", wrap (stateText (goodParams + "<X a='" + repeat ("\xc3\xa9", 256) + "'/>")), good });

    for (const auto& row : rows)
    {
        OmbrelAudioProcessor processor;
        // Every changed value differs from its default and from good, so both an ignored block and
        // a restored one show in the values.
        set (processor, changed);
        const auto start = read (processor);
        ASSERT_EQ (start, changed);

        // Rows with nullData pass a null pointer; rows with a size pass that count instead of the
        // block's own size.
        processor.setStateInformation (row.nullData ? nullptr : row.bytes.getData(), row.size.value_or ((int) row.bytes.getSize()));
        const auto after = read (processor);

        if (row.expected.has_value())
        {
            // Continuous parameters are compared within float tolerance, switches and the choice
            // exactly.
            EXPECT_FLOAT_EQ (after.gain, row.expected->gain) << row.name;
            EXPECT_EQ (after.limitMode, row.expected->limitMode) << row.name;
            EXPECT_EQ (after.meterMode, row.expected->meterMode) << row.name;
            EXPECT_FLOAT_EQ (after.peakReduction, row.expected->peakReduction) << row.name;
            EXPECT_EQ (after.power, row.expected->power) << row.name;
        }
        else
        {
            EXPECT_EQ (after, start) << row.name;
            // An ignored block must also leave nothing of itself in later saves: the bytes must
            // equal those of a fresh instance set only to changed.
            EXPECT_TRUE (save (processor) == [&] { OmbrelAudioProcessor p; set (p, changed); return save (p); }()) << row.name;
        }
    }
}

TEST (State, RootInLowerCaseIsKeptForLaterSaves)
{
    OmbrelAudioProcessor processor;
    restore (processor, wrap (stateText (goodParams, "ombrel_state")));
    // The lower-case root name read from the block is written out again as it was.
    EXPECT_EQ (textOf (save (processor)), stateText (goodParams, "ombrel_state"));

    // Later blocks are still compared without regard to case.
    restore (processor, wrap (defaultText));
    EXPECT_EQ (read (processor), defaults);
    // Restoring a block with the usual root name also puts that name back into later saves.
    EXPECT_EQ (textOf (save (processor)), defaultText);
}

TEST (State, MissingParametersGetDefaultsAndNewChildrenInIdOrder)
{
    OmbrelAudioProcessor processor;
    set (processor, changed);
    restore (processor, wrap (declaration + "<Ombrel_STATE/>"));
    // After an empty root the saved block is the default block byte for byte, even though changed
    // values were set before.
    EXPECT_TRUE (save (processor) == wrap (defaultText));

    set (processor, changed);
    restore (processor, wrap (stateText (R"(<PARAM id="peakReduction" value="75.5"/><PARAM id="gain" value="20.0"/>)")));
    // The two given children keep their order; the three missing parameters follow in the order
    // the default block uses.
    EXPECT_EQ (textOf (save (processor)),
               stateText (R"(<PARAM id="peakReduction" value="75.5"/><PARAM id="gain" value="20.0"/>)"
                          R"(<PARAM id="limitMode" value="0.0"/><PARAM id="meterMode" value="1.0"/><PARAM id="power" value="1.0"/>)"));
}

TEST (State, WhatTheBlockCarriedBesideTheParametersIsSavedAgain)
{
    const auto children = std::string (R"(<PARAM id="Gain" value="20.0"/><PARAM id="limitMode" value="1.0" note="x &amp; y"/>)")
                          + R"(<EXTRA><INNER depth="2"/></EXTRA><PARAM id="meterMode" value="2.0"/>)"
                          + R"(<PARAM id="peakReduction" value="10.0"/><PARAM id="power" value="0.0"/>)";
    const auto root = std::string (R"(<Ombrel_STATE build="a1">)");

    OmbrelAudioProcessor processor;
    restore (processor, wrap (declaration + root + children + "</Ombrel_STATE>"));
    // Gain stays at its default 50 because the id "Gain" does not match.
    EXPECT_EQ (read (processor), (Values { 50.0f, 1.0f, 2.0f, 10.0f, 0.0f }));

    // The "Gain" child stays where it was; gain itself gets a new child at the
    // end, which carries only its id while gain keeps the default it already had.
    const auto expected = declaration + root + children + R"(<PARAM id="gain"/></Ombrel_STATE>)";
    const auto saved = save (processor);
    EXPECT_EQ (textOf (saved), expected);

    OmbrelAudioProcessor again;
    restore (again, saved);
    // The saved block, extras included, restores and saves again into the same bytes.
    EXPECT_TRUE (save (again) == saved);
}

// A block at every bound on what is accepted (levels, names, values, and
// the count of elements and attributes), with every value character one that
// the framework writes as a reference, saves into a block that is accepted
// again: a restored session never saves into one that is ignored.
TEST (State, BlocksAtTheBoundsSaveIntoBlocksThatRestore)
{
    // 64-byte name and 256-character value, the largest the table accepts.
    const std::string name (64, 'E');
    const auto element = "<" + name + " a='" + std::string (256, '"') + "'/>";
    // The root plus 63 nested L elements gives 64 levels; with the root's attribute, goodParams
    // and 88 elements of two items each the count is 1 + 1 + 15 + 63 + 176 = 256.
    const auto children = goodParams + repeat ("<L>", 63) + repeat ("</L>", 63) + repeat (element, 88);
    // 252 base64 characters decode to 252 / 4 × 3 = 189 bytes, the count given before the dot.
    const auto binary = "189." + std::string (252, 'A'); // 256 characters, 189 bytes
    const auto block = wrap (declaration + "<Ombrel_STATE base64:r='" + binary + "'>" + children + "</Ombrel_STATE>");

    OmbrelAudioProcessor processor;
    restore (processor, block);
    EXPECT_EQ (read (processor), good);
    const auto saved = save (processor);
    // Each quote character is saved as a character reference several bytes long, so the saved text
    // is over four times the size of the original.
    EXPECT_GT (saved.getSize(), block.getSize() * 4);

    OmbrelAudioProcessor again;
    // Set to changed first, so a restore that is ignored cannot pass as one that gives good.
    set (again, changed);
    restore (again, saved);
    EXPECT_EQ (read (again), good);
    EXPECT_TRUE (save (again) == saved);
}

TEST (State, StoredValuesOutsideTheRangeAreSavedBackInRange)
{
    OmbrelAudioProcessor processor;
    restore (processor, wrap (stateText (R"(<PARAM id="gain" value="nan"/><PARAM id="peakReduction" value="1e999"/>)"
                                         R"(<PARAM id="limitMode" value="-7"/>)")));
    // NaN goes to 0 and 1e999 to the top of 100; -7 goes to limitMode's 0, and the absent
    // meterMode and power take defaults.
    EXPECT_EQ (read (processor), (Values { 0.0f, 0.0f, 1.0f, 100.0f, 1.0f }));
    const auto text = textOf (save (processor));
    // The saved text holds the clamped values, never the raw text the block carried.
    EXPECT_NE (text.find (R"(<PARAM id="gain" value="0.0"/>)"), std::string::npos) << text;
    EXPECT_NE (text.find (R"(<PARAM id="peakReduction" value="100.0"/>)"), std::string::npos) << text;
    EXPECT_NE (text.find (R"(<PARAM id="limitMode" value="0.0"/>)"), std::string::npos) << text;
}

// Seeded random damage to real blocks: whatever comes of it, no parameter
// leaves its range, and whatever is accepted saves into a block that another
// instance restores to the same values and saves byte for byte the same.
TEST (State, DamagedBlocksNeverLeaveAParameterOutOfRange)
{
    // A default block, a good block, and one full of comments, instructions, binary attributes,
    // references and CDATA for the edits to break.
    const std::vector<juce::MemoryBlock> seeds {
        wrap (defaultText),
        wrap (stateText (goodParams)),
        wrap ("<!-- c --><?pi?>\n<Ombrel_STATE v='1'>\n " + goodParams + "<X base64:b=\"3.AAAA\"><Y t=\"&#233;&lt;\"/></X>"
              "<![CDATA[x]]></Ombrel_STATE>"),
    };
    // Fragments of markup, numbers, bad UTF-8 bytes, names the reader looks for, and a NUL byte.
    const std::string tokens[] = { "<", ">", "/>", "</", "&", "&#x", "&#", ";", "\"", "'", "=", "nan", "inf", "-", "1e9",
                                   "<!DOCTYPE a [<!ENTITY e \"x\">]>", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>",
                                   "base64:", "99999.", "\xf0", "\xc3\xa9", "\x80", "Ombrel_STATE", "PARAM", "id=\"gain\"",
                                   "value=\"", "<A>", "</A>", std::string (1, '\0') };

    // Fixed seed, so a failing mutation number always refers to the same bytes.
    std::mt19937 random (4104);
    OmbrelAudioProcessor processor, echo;
    int accepted = 0;

    for (int i = 0; i < 4000; ++i)
    {
        const auto& seed = seeds[(size_t) i % seeds.size()];
        std::vector<char> bytes (static_cast<const char*> (seed.getData()), static_cast<const char*> (seed.getData()) + seed.getSize());
        // One to four edits per block.
        const auto edits = 1 + (int) (random() % 4);

        for (int e = 0; e < edits; ++e)
        {
            // The position runs up to the size itself, so insertions can go at the end; edits that
            // need an existing byte skip that case.
            const auto at = bytes.empty() ? 0 : (size_t) (random() % (bytes.size() + 1));

            switch (random() % 7)
            {
                case 0: if (at < bytes.size()) bytes[at] = (char) (random() & 0xff); break;
                case 1: bytes.insert (bytes.begin() + (long) at, (char) (random() & 0xff)); break;
                case 2: if (at < bytes.size()) bytes.erase (bytes.begin() + (long) at); break;
                case 3: bytes.resize (at); break;
                case 4:
                {
                    const auto& token = tokens[random() % std::size (tokens)];
                    bytes.insert (bytes.begin() + (long) at, token.begin(), token.end());
                    break;
                }
                case 5:
                    // Overwrites the length field with a value below twice the data size, so it
                    // falls both short of the text and beyond it.
                    if (bytes.size() >= 8)
                    {
                        const auto length = (uint32_t) random() % (uint32_t) (bytes.size() * 2);
                        std::memcpy (bytes.data() + 4, &length, 4);
                    }
                    break;
                default:
                    if (at < bytes.size())
                    {
                        // A slice of 0 up to the rest of the data, copied back in at a random
                        // place.
                        const auto length = (size_t) random() % (bytes.size() - at + 1);
                        const std::vector<char> slice (bytes.begin() + (long) at, bytes.begin() + (long) (at + length));
                        bytes.insert (bytes.begin() + (long) (random() % (bytes.size() + 1)), slice.begin(), slice.end());
                    }
                    break;
            }
        }

        // Whether a block was accepted is judged by whether the save changes; since the processor
        // is reused, a block that restores the current state counts as ignored.
        const auto before = save (processor);
        processor.setStateInformation (bytes.data(), (int) bytes.size());
        const auto values = read (processor);
        expectLegal (values, "mutation " + std::to_string (i));

        const auto after = save (processor);

        if (after == before)
            continue;

        ++accepted;
        // An accepted state must restore in a second instance to the same values and save the very
        // same bytes.
        restore (echo, after);
        ASSERT_EQ (read (echo), values) << "mutation " << i << ": " << textOf (after);
        ASSERT_TRUE (save (echo) == after) << "mutation " << i << ": " << textOf (after);
    }

    // The damage must leave enough blocks acceptable for the echo check to mean something.
    EXPECT_GT (accepted, 200);
}

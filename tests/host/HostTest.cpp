// What a DAW sees: the built VST3 bundle loaded through JUCE's own VST3
// hosting, and the factory read through the raw VST3 interfaces.
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The bundle's path comes from the OMBREL_VST3_BUNDLE macro, which the build has to define as a
// string; every test here loads that one bundle.
const juce::String bundlePath { OMBREL_VST3_BUNDLE };

// Each call scans the bundle again with a fresh VST3 format object. The returned array owns its
// descriptions and goes back to the caller by move.
juce::OwnedArray<juce::PluginDescription> scanBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    return types;
}

// Returns null unless the scan finds exactly one plug-in type, so callers need only check for
// null. Each call builds a new instance at the given sample rate and block size, so no test sees
// another's state.
std::unique_ptr<juce::AudioPluginInstance> loadInstance (double sampleRate = 44100.0, int blockSize = 512)
{
    auto types = scanBundle();
    if (types.size() != 1)
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot return from a function that yields
    // a value. A failure is recorded, but the instance, possibly null, is still handed back.
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

std::string toString (const Steinberg::char8* text, size_t size)
{
    // strnlen stops at the end of the fixed SDK field, so a field filled to its last byte with no
    // terminator is still read only within its size.
    return std::string (text, strnlen (text, size));
}

// Each UTF-16 unit is truncated to a char, so the result matches only for ASCII text. Reading
// stops at the first zero unit or after size units.
std::string toString (const Steinberg::char16* text, size_t size)
{
    std::string result;
    for (size_t i = 0; i < size && text[i] != 0; ++i)
        result.push_back (static_cast<char> (text[i]));
    return result;
}

// Copies the sixteen identifier bytes into a vector so EXPECT_EQ can compare whole identifiers and
// print both sides on a mismatch.
std::vector<unsigned char> bytesOf (const Steinberg::TUID cid)
{
    return { reinterpret_cast<const unsigned char*> (cid), reinterpret_cast<const unsigned char*> (cid) + 16 };
}

// The plug-in library opened directly, as a host's scanner does before it
// asks the factory for its classes.
class RawModule
{
public:
    // The steps depend on one another. If the library does not open, nothing is entered and
    // factory stays null, which the tests assert on. The path is the bundle's x86-64 Linux layout,
    // so only that platform's library is found.
    RawModule()
    {
        const auto library = juce::File (bundlePath).getChildFile ("Contents/x86_64-linux/Ombrel.so");
        if (! module.open (library.getFullPathName()))
            return;

        using EntryFn = bool (*) (void*);
        // entered keeps ModuleEntry's result, so the destructor calls ModuleExit only after an
        // entry that succeeded.
        if (auto* entry = reinterpret_cast<EntryFn> (module.getFunction ("ModuleEntry")))
            entered = entry (module.getNativeHandle());

        using FactoryFn = Steinberg::IPluginFactory* (*)();
        if (auto* getFactory = reinterpret_cast<FactoryFn> (module.getFunction ("GetPluginFactory")))
            factory = getFactory();
    }

    // The factory is released before ModuleExit because its code lives in the library. The
    // DynamicLibrary member is destroyed after this body runs, so the library closes last.
    ~RawModule()
    {
        if (factory != nullptr)
            factory->release();

        using ExitFn = bool (*)();
        if (entered)
            if (auto* exitFn = reinterpret_cast<ExitFn> (module.getFunction ("ModuleExit")))
                exitFn();
    }

    juce::DynamicLibrary module;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

// On success the caller holds a new reference and must release it. On any result other than
// kResultOk this returns null, whatever queryInterface left in the pointer.
template <typename Interface>
Interface* query (Steinberg::FUnknown* object)
{
    Interface* result = nullptr;
    if (object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != Steinberg::kResultOk)
        return nullptr;
    return result;
}

// Writes the low size bytes of word, most significant first; for example, 0x51766E78 with size 4
// gives 51 76 6E 78.
void appendBigEndian (std::vector<unsigned char>& bytes, juce::uint32 word, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.push_back (static_cast<unsigned char> (word >> shift));
}

// Marked maybe_unused because only the COM_COMPATIBLE branch calls it. It writes least significant
// first, so 0xABCDEF01 with size 4 gives 01 EF CD AB.
[[maybe_unused]] void appendLittleEndian (std::vector<unsigned char>& bytes, juce::uint32 word, int size)
{
    for (int shift = 0; shift < size * 8; shift += 8)
        bytes.push_back (static_cast<unsigned char> (word >> shift));
}

// The sixteen bytes the SDK stores for a four-word class identifier. On
// Windows the SDK keeps the COM layout (01 EF CD AB 82 91 EB FA "QvnxObrx" for
// the component); elsewhere every word is stored big-endian.
std::vector<unsigned char> cidBytes (juce::uint32 w1, juce::uint32 w2, juce::uint32 w3, juce::uint32 w4)
{
    std::vector<unsigned char> bytes;
   #if COM_COMPATIBLE
    appendLittleEndian (bytes, w1, 4);
    appendLittleEndian (bytes, w2 >> 16, 2);
    appendLittleEndian (bytes, w2 & 0xffff, 2);
   #else
    appendBigEndian (bytes, w1, 4);
    appendBigEndian (bytes, w2, 4);
   #endif
    // The last eight bytes are big-endian in both layouts.
    appendBigEndian (bytes, w3, 4);
    appendBigEndian (bytes, w4, 4);
    return bytes;
}

// Builds a layout with exactly one input bus and one output bus, matching the single audio bus
// each way that the component reports.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

// Asserting on the directory first makes a missing build stop with the path in the message, rather
// than with a count of zero types.
TEST (Host, ScanListsOnePluginUnderItsIdentity)
{
    ASSERT_TRUE (juce::File (bundlePath).isDirectory()) << bundlePath;
    const auto types = scanBundle();
    ASSERT_EQ (types.size(), 1);

    const auto& desc = *types[0];
    EXPECT_EQ (desc.name, "Ombrel");
    EXPECT_EQ (desc.descriptiveName, "Ombrel");
    EXPECT_EQ (desc.manufacturerName, "Quorvane Studio");
    EXPECT_EQ (desc.version, "0.3.0");
    EXPECT_EQ (desc.category, "Fx");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_EQ (desc.numInputChannels, 2);
    EXPECT_EQ (desc.numOutputChannels, 2);
}

TEST (Host, SessionSeesFiveParametersThenBypass)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Ombrel");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);

    struct Row
    {
        const char* id;
        const char* name;
        const char* defaultText;
    };
    const Row rows[] = {
        { "gain", "Gain", "50.00" },
        { "peakReduction", "Peak Reduction", "35.00" },
        { "limitMode", "Limit", "Off" },
        { "meterMode", "Meter", "Gain Reduction" },
        { "power", "Power", "On" },
    };

    const auto& params = instance->getParameters();
    // There are six parameters: the five of the plug-in in the order of the rows, then the bypass
    // the wrapper adds. That is why the loop stops at five and index 5 is checked on its own.
    ASSERT_EQ (params.size(), 6);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* param = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getName (100), rows[i].name);
        EXPECT_EQ (param->getCurrentValueAsText(), rows[i].defaultText);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_TRUE (param->isAutomatable());

        // The VST3 parameter number is JUCE's hash of the ID with the top bit cleared.
        const auto expected = static_cast<juce::uint32> (juce::String (rows[i].id).hashCode()) & 0x7fffffffu;
        EXPECT_EQ (param->getParameterID(), juce::String (expected));
    }

    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[5]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    // The bypass ID is a fixed number rather than a hash of a string ID, so it is compared with
    // the literal directly.
    EXPECT_EQ (bypass->getParameterID(), juce::String (0x62797073u));
    EXPECT_EQ (bypass->getValue(), 0.0f);
    // The instance has to hand back the same object as its bypass parameter, not merely one with
    // the same name.
    EXPECT_EQ (instance->getBypassParameter(), bypass);
}

TEST (Host, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in, out;
        bool supported;
    };
    // Only matching mono or stereo layouts pass. A mixed layout is refused, and so is a matching
    // 5.1 one.
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (instance->checkBusesLayoutSupported (layoutOf (row.in, row.out)), row.supported)
            << row.in.getDescription() << " -> " << row.out.getDescription();
}

TEST (Host, FactoryReportsBothClassesInEveryForm)
{
    // Goes around JUCE's hosting so that the factory's raw structures, including the fixed-size
    // text fields, are checked as a host's scanner reads them.
    RawModule raw;
    ASSERT_NE (raw.factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (raw.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_EQ (toString (info.vendor, sizeof (info.vendor)), "Quorvane Studio");
    EXPECT_EQ (toString (info.url, sizeof (info.url)), "");
    EXPECT_EQ (toString (info.email, sizeof (info.email)), "");
    EXPECT_EQ (info.flags, 16);
    ASSERT_EQ (raw.factory->countClasses(), 2);

    // The identifiers as four words; the last two are the two codes read as
    // big-endian four-character words.
    struct Expected
    {
        std::vector<unsigned char> cid;
        const char* category;
    };
    // The two identifiers differ only in their second word. The order matters: index 0 has to be
    // the audio module, because the component is later created from getClassInfo (0).
    const Expected classes[] = {
        { cidBytes (0xABCDEF01, 0x9182FAEB, 0x51766E78, 0x4F627278), "Audio Module Class" },
        { cidBytes (0xABCDEF01, 0x1234ABCD, 0x51766E78, 0x4F627278), "Component Controller Class" },
    };

    // Both queries add a reference to the factory, and these are released at the end of the test.
    auto* factory2 = query<Steinberg::IPluginFactory2> (raw.factory);
    auto* factory3 = query<Steinberg::IPluginFactory3> (raw.factory);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        const auto& expected = classes[index];

        Steinberg::PClassInfo basic {};
        ASSERT_EQ (raw.factory->getClassInfo (index, &basic), Steinberg::kResultOk);
        EXPECT_EQ (bytesOf (basic.cid), expected.cid);
        EXPECT_EQ (toString (basic.category, sizeof (basic.category)), expected.category);
        EXPECT_EQ (toString (basic.name, sizeof (basic.name)), "Ombrel");
        EXPECT_EQ (basic.cardinality, 0x7FFFFFFF);

        Steinberg::PClassInfo2 extended {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &extended), Steinberg::kResultOk);
        EXPECT_EQ (bytesOf (extended.cid), expected.cid);
        EXPECT_EQ (toString (extended.category, sizeof (extended.category)), expected.category);
        EXPECT_EQ (toString (extended.name, sizeof (extended.name)), "Ombrel");
        EXPECT_EQ (extended.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (extended.classFlags, 0u);
        EXPECT_EQ (toString (extended.subCategories, sizeof (extended.subCategories)), "Fx");
        EXPECT_EQ (toString (extended.vendor, sizeof (extended.vendor)), "Quorvane Studio");
        EXPECT_EQ (toString (extended.version, sizeof (extended.version)), "0.3.0");
        EXPECT_EQ (toString (extended.sdkVersion, sizeof (extended.sdkVersion)), "VST 3.8.0");

        Steinberg::PClassInfoW unicode {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &unicode), Steinberg::kResultOk);
        EXPECT_EQ (bytesOf (unicode.cid), expected.cid);
        EXPECT_EQ (toString (unicode.category, sizeof (unicode.category)), expected.category);
        // The Unicode fields are char16 arrays, so sizeof is divided by the element size to get a
        // count of units. category and subCategories stay char8 arrays in PClassInfoW, so plain
        // sizeof is right for them.
        EXPECT_EQ (toString (unicode.name, sizeof (unicode.name) / sizeof (unicode.name[0])), "Ombrel");
        EXPECT_EQ (unicode.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (unicode.classFlags, 0u);
        EXPECT_EQ (toString (unicode.subCategories, sizeof (unicode.subCategories)), "Fx");
        EXPECT_EQ (toString (unicode.vendor, sizeof (unicode.vendor) / sizeof (unicode.vendor[0])), "Quorvane Studio");
        EXPECT_EQ (toString (unicode.version, sizeof (unicode.version) / sizeof (unicode.version[0])), "0.3.0");
        EXPECT_EQ (toString (unicode.sdkVersion, sizeof (unicode.sdkVersion) / sizeof (unicode.sdkVersion[0])), "VST 3.8.0");
    }

    // The component offers audio buses only: no event bus either way.
    Steinberg::PClassInfo componentInfo {};
    ASSERT_EQ (raw.factory->getClassInfo (0, &componentInfo), Steinberg::kResultOk);
    Steinberg::Vst::IComponent* component = nullptr;
    // createInstance yields a reference owned by the test, which is released once the bus counts
    // are checked.
    ASSERT_EQ (raw.factory->createInstance (componentInfo.cid, Steinberg::Vst::IComponent::iid,
                                            reinterpret_cast<void**> (&component)),
               Steinberg::kResultOk);
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (component->getBusCount (Steinberg::Vst::kEvent, Steinberg::Vst::kInput), 0);
    EXPECT_EQ (component->getBusCount (Steinberg::Vst::kEvent, Steinberg::Vst::kOutput), 0);
    EXPECT_EQ (component->getBusCount (Steinberg::Vst::kAudio, Steinberg::Vst::kInput), 1);
    EXPECT_EQ (component->getBusCount (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput), 1);
    component->release();

    // These release the references from query; the factory's own reference is released by
    // RawModule's destructor.
    factory3->release();
    factory2->release();
}

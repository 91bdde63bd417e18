// Locks the sound: a fixed set of signals and settings runs through the
// processor, and each case's output must match what was stored, to the bit.
// A digest covers every output byte; a few samples and the final meter values
// are kept in clear so a failure shows how far off it is.
//
// The stored values were taken from this code after it had been checked
// against the model's definition. They depend on the libm of the build
// machine (expf, powf, log10f, tanhf), as the sound itself does.
//
// To regenerate after an intended change of the sound, run
//     OMBREL_PRINT_EXPECTATIONS=1 ./OmbrelTests --gtest_filter='Regression.*'
// and paste the printed rows over the table below.

#include "support/AudioPathProbe.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace AudioPathTesting;

namespace
{
enum class Signal
{
    sineQuiet,  // 1 kHz at -30 dBFS
    sineMedium, // 1 kHz at -12 dBFS
    sineLoud,   // 1 kHz at 0 dBFS
    levelStep,  // 220 Hz: -26 dBFS, then -1 dBFS, then -26 dBFS again, one second each
    noise,      // uniform white noise from a fixed seed
};

struct Case
{
    const char* name;
    Signal signal;
    int channels;
    double sampleRate;
    bool limit;
    float gain, peakReduction;
    bool automation; // gain and power change while it runs
    std::vector<int> blocks;
};

struct Expectation
{
    const char* name;
    std::uint64_t digest;
    float samples[6];
    float gainReductionDb, outputLevelDb;
};

constexpr int seconds = 3;

// The six sample positions kept in clear, as fractions of the length; on the
// first channel, except for the last two, which are on the last channel.
constexpr double samplePositions[] = { 0.0123, 0.2057, 0.4531, 0.7019, 0.5077, 0.9993 };

const Case cases[] = {
    { "quiet sine, stereo, 44.1 kHz, compress", Signal::sineQuiet, 2, 44100.0, false, 50.0f, 35.0f, false, { 512 } },
    { "medium sine, mono, 96 kHz, limit", Signal::sineMedium, 1, 96000.0, true, 50.0f, 60.0f, false, { 512 } },
    { "loud sine, stereo, 44.1 kHz, limit", Signal::sineLoud, 2, 44100.0, true, 40.0f, 80.0f, false, { 256 } },
    { "loud sine, mono, 44.1 kHz, compress", Signal::sineLoud, 1, 44100.0, false, 62.5f, 35.0f, false, { 512, 100, 1, 999 } },
    { "level step, stereo, 44.1 kHz, compress", Signal::levelStep, 2, 44100.0, false, 50.0f, 50.0f, false, { 512 } },
    { "level step, mono, 96 kHz, limit", Signal::levelStep, 1, 96000.0, true, 65.0f, 70.0f, false, { 1024 } },
    { "noise, stereo, 96 kHz, compress", Signal::noise, 2, 96000.0, false, 55.0f, 45.0f, false, { 480 } },
    { "noise, mono, 44.1 kHz, limit", Signal::noise, 1, 44100.0, true, 50.0f, 100.0f, false, { 64 } },
    { "level step, stereo, 96 kHz, limit, gain and power automated", Signal::levelStep, 2, 96000.0, true, 50.0f, 40.0f, true, { 512 } },
};

// clang-format off
const std::vector<Expectation> expectations = {
    { "quiet sine, stereo, 44.1 kHz, compress", 0x9de67466c7c8df6aull, { -0.0325147174f, 0.0294423252f, 0.0495532639f, -0.0483502038f, 0.0301139262f, 0.017770974f }, 0.0f, -30.3921432f },
    { "medium sine, mono, 96 kHz, limit", 0x41a37db5b67c2f00ull, { -0.148009509f, 0.0687003732f, 0.121821977f, -0.119334228f, 0.0680678189f, -0.0795489922f }, 10.2391386f, -20.9844036f },
    { "loud sine, stereo, 44.1 kHz, limit", 0x8ebb37dd49f1d200ull, { -0.0292591639f, 0.00531937787f, 0.00658520218f, -0.00585908303f, 0.00387310563f, 0.00211271411f }, 36.5064125f, -48.8847656f },
    { "loud sine, mono, 44.1 kHz, compress", 0x2c652f1f06be1cd2ull, { -0.781016052f, 0.643567383f, 0.739064217f, -0.798829496f, 0.606221855f, -0.722517312f }, 5.33432627f, -3.70405579f },
    { "level step, stereo, 44.1 kHz, compress", 0x81585eff0246d50full, { 0.0579874404f, -0.0828320235f, 0.148885354f, 0.0448873229f, 0.260320991f, -0.0463363193f }, 0.669738889f, -26.9952507f },
    { "level step, mono, 96 kHz, limit", 0x0491d0e950487729ull, { 0.117244482f, -0.12665689f, 0.0602903925f, 0.0227610879f, 0.096579954f, -0.0231546164f }, 6.59912395f, -23.8717079f },
    { "noise, stereo, 96 kHz, compress", 0x0c3f7e616a83669aull, { 0.70616895f, 0.118110493f, 0.128445745f, 0.0178310871f, -0.0289993584f, -0.00273988396f }, 4.72956896f, -11.3473368f },
    { "noise, mono, 44.1 kHz, limit", 0x0e4dba603fa5f522ull, { 0.000158616749f, -0.000886842143f, 0.00630955491f, 0.0042404714f, -0.00105749373f, -0.00523349177f }, 40.0f, -46.5110207f },
    { "level step, stereo, 96 kHz, limit, gain and power automated", 0x103320f3737ddbecull, { 0.058921501f, -0.411195546f, 0.577090442f, 0.0501105711f, 0.569533527f, -0.245326668f }, 0.633114576f, -12.795104f },
};
// clang-format on

float signalSample (Signal signal, int channel, int index, double sampleRate, juce::uint32& noiseState)
{
    const auto t = index / sampleRate;
    // The second channel is a different, quieter signal, so that the channels'
    // colouring states differ and the linked peak comes from either side.
    const auto channelScale = channel == 0 ? 1.0 : 0.6;
    const auto phase = channel == 0 ? 0.0 : 1.3;

    switch (signal)
    {
        case Signal::sineQuiet:
            return static_cast<float> (0.0316227766 * channelScale * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t + phase));
        case Signal::sineMedium:
            return static_cast<float> (0.2511886432 * channelScale * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t + phase));
        case Signal::sineLoud:
            return static_cast<float> (1.0 * channelScale * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t + phase));
        case Signal::levelStep:
        {
            const auto loud = t >= 1.0 && t < 2.0;
            const auto amplitude = loud ? 0.8912509381 : 0.0501187234;
            return static_cast<float> (amplitude * channelScale * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t + phase));
        }
        case Signal::noise:
        {
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 17;
            noiseState ^= noiseState << 5;
            return static_cast<float> (((noiseState >> 8) * (1.0 / 16777216.0) - 0.5) * channelScale);
        }
    }

    return 0.0f;
}

juce::AudioBuffer<float> makeSignal (const Case& c)
{
    const auto length = static_cast<int> (seconds * c.sampleRate);
    juce::AudioBuffer<float> buffer (c.channels, length);
    juce::uint32 noiseState = 0x9E3779B9u;

    for (int i = 0; i < length; ++i)
        for (int channel = 0; channel < c.channels; ++channel)
            buffer.setSample (channel, i, signalSample (c.signal, channel, i, c.sampleRate, noiseState));

    return buffer;
}

// FNV-1a over the output bytes, channel after channel.
std::uint64_t digestOf (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (buffer.getReadPointer (channel));

        for (size_t i = 0; i < sizeof (float) * (size_t) buffer.getNumSamples(); ++i)
        {
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    }

    return hash;
}

struct Result
{
    std::uint64_t digest;
    float samples[6];
    float gainReductionDb, outputLevelDb;
};

Result runCase (const Case& c)
{
    OmbrelAudioProcessor processor;
    setParameter (processor, ParameterIDs::gain, c.gain);
    setParameter (processor, ParameterIDs::peakReduction, c.peakReduction);
    setParameter (processor, ParameterIDs::limitMode, c.limit ? 1.0f : 0.0f);
    prepare (processor, c.channels, c.sampleRate);

    const auto input = makeSignal (c);
    juce::AudioBuffer<float> output (c.channels, input.getNumSamples());
    juce::MidiBuffer midi;
    int start = 0;

    for (size_t b = 0; start < input.getNumSamples(); ++b)
    {
        const auto t = start / c.sampleRate;

        if (c.automation)
        {
            setParameter (processor, ParameterIDs::gain, t >= 0.5 ? 80.0f : c.gain);
            setParameter (processor, ParameterIDs::power, t >= 1.5 && t < 2.2 ? 0.0f : 1.0f);
        }

        const auto length = std::min (c.blocks[b % c.blocks.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> block (c.channels, length);
        for (int channel = 0; channel < c.channels; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        processor.processBlock (block, midi);

        for (int channel = 0; channel < c.channels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);

        start += length;
    }

    Result result {};
    result.digest = digestOf (output);

    for (size_t i = 0; i < 6; ++i)
    {
        const auto channel = i < 4 ? 0 : c.channels - 1;
        const auto index = static_cast<int> (samplePositions[i] * output.getNumSamples());
        result.samples[i] = output.getSample (channel, index);
    }

    result.gainReductionDb = processor.gainReductionDb.load();
    result.outputLevelDb = processor.outputLevelDb.load();
    return result;
}

std::string exact (float x)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (x));
    std::string literal (text);
    if (literal.find_first_of (".e") == std::string::npos)
        literal += ".0";
    return literal + "f";
}
} // namespace

TEST (Regression, OutputMatchesTheStoredExpectations)
{
    const auto printing = std::getenv ("OMBREL_PRINT_EXPECTATIONS") != nullptr;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runCase (c);

        if (printing)
        {
            std::string row = "    { \"" + std::string (c.name) + "\", 0x";
            char digest[32];
            std::snprintf (digest, sizeof (digest), "%016" PRIx64 "ull", result.digest);
            row += digest;
            row += ", { ";
            for (size_t i = 0; i < 6; ++i)
                row += exact (result.samples[i]) + (i < 5 ? ", " : " }, ");
            row += exact (result.gainReductionDb) + ", " + exact (result.outputLevelDb) + " },";
            std::printf ("%s\n", row.c_str());
            continue;
        }

        const auto expected = std::find_if (expectations.begin(), expectations.end(),
                                            [&c] (const Expectation& e) { return std::strcmp (e.name, c.name) == 0; });
        ASSERT_NE (expected, expectations.end()) << "no stored expectation for this case";

        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ (result.samples[i], expected->samples[i]) << "sample " << i;

        EXPECT_EQ (result.gainReductionDb, expected->gainReductionDb);
        EXPECT_EQ (result.outputLevelDb, expected->outputLevelDb);
        EXPECT_EQ (result.digest, expected->digest) << "output bytes differ";
    }
}

TEST (Regression, CasesReduceAsIntended)
{
    // Guards the table itself: the quiet case sits below the threshold and
    // the loud ones reduce, so the digests cover both regimes.
    const auto quiet = runCase (cases[0]);
    const auto loud = runCase (cases[2]);
    EXPECT_LT (quiet.gainReductionDb, 0.5f);
    EXPECT_GT (loud.gainReductionDb, 10.0f);
}

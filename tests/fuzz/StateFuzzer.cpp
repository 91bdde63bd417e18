// libFuzzer target for restoring a saved state from arbitrary bytes.
//
// Each input goes to setStateInformation of one long-lived processor, so
// that the state a previous input left behind is part of what is explored.
// Beyond the sanitizers' own findings, the target stops on two faults of its
// own: a parameter outside its range or off its whole values after a restore,
// and a saved block that another instance does not restore to the same
// values or does not save again byte for byte.
#include "ParameterIDs.h"
#include "PluginProcessor.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    OmbrelAudioProcessor processor, echo;
};

Instances& instances()
{
    static auto* shared = new Instances(); // never destroyed: libFuzzer may exit from anywhere
    return *shared;
}

const char* const parameterIds[] = { ParameterIDs::gain, ParameterIDs::peakReduction, ParameterIDs::limitMode,
                                     ParameterIDs::meterMode, ParameterIDs::power };

float valueOf (OmbrelAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void fail (const char* what, const juce::MemoryBlock& block)
{
    auto& all = instances();
    std::fprintf (stderr, "state fuzzer: %s\nsaved text: %.*s\n", what, (int) block.getSize() - 8,
                  static_cast<const char*> (block.getData()) + 8);

    for (const auto* id : parameterIds)
        std::fprintf (stderr, "%s: restored %.9g, echoed %.9g\n", id, (double) valueOf (all.processor, id),
                      (double) valueOf (all.echo, id));

    std::abort();
}

bool isLegal (OmbrelAudioProcessor& processor)
{
    const auto gain = valueOf (processor, ParameterIDs::gain);
    const auto peakReduction = valueOf (processor, ParameterIDs::peakReduction);
    const auto limitMode = valueOf (processor, ParameterIDs::limitMode);
    const auto meterMode = valueOf (processor, ParameterIDs::meterMode);
    const auto power = valueOf (processor, ParameterIDs::power);

    return gain >= 0.0f && gain <= 100.0f && peakReduction >= 0.0f && peakReduction <= 100.0f
           && (limitMode == 0.0f || limitMode == 1.0f) && (power == 0.0f || power == 1.0f)
           && (meterMode == 0.0f || meterMode == 1.0f || meterMode == 2.0f);
}

bool sameValues (OmbrelAudioProcessor& a, OmbrelAudioProcessor& b)
{
    for (const auto* id : parameterIds)
        if (valueOf (a, id) != valueOf (b, id))
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instances();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) INT_MAX)
        return 0;

    auto& [juceScope, processor, echo] = instances();
    juce::ignoreUnused (juceScope);

    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (! isLegal (processor))
        fail ("a parameter is out of its range", saved);

    echo.setStateInformation (saved.getData(), (int) saved.getSize());

    if (! sameValues (processor, echo))
        fail ("the saved block restores other values", saved);

    juce::MemoryBlock savedAgain;
    echo.getStateInformation (savedAgain);

    if (savedAgain != saved)
        fail ("the saved block is not saved again byte for byte", saved);

    return 0;
}

#pragma once

#include "PluginProcessor.h"
#include "ParameterIDs.h"

#include <vector>

// Read access to the processor's private signal state, for tests that check
// ramps, filters and model state directly. The processor names it a friend.
struct AudioPathProbe
{
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    explicit AudioPathProbe (const OmbrelAudioProcessor& p) : processor (p) {}

    const Ramp& mix() const { return processor.mixSmoothed; }
    const Ramp& gain() const { return processor.gainSmoothed; }
    const Ramp& peakReduction() const { return processor.peakReductionSmoothed; }
    const juce::dsp::StateVariableTPTFilter<float>& inputHighPass() const { return processor.inputHighPass; }
    const juce::dsp::StateVariableTPTFilter<float>& outputLowPass() const { return processor.outputLowPass; }
    const std::vector<ChannelState>& channelStates() const { return processor.channelStates; }
    bool limitEnabled() const { return processor.limitEnabled; }
    float outputMeanSquare() const { return processor.outputMeanSquare; }

    // detector, memory, fast, medium, slow
    std::vector<float> model() const
    {
        return { processor.detectorEnvelope, processor.opticalMemory, processor.fastReduction,
                 processor.mediumReduction, processor.slowReduction };
    }

    const OmbrelAudioProcessor& processor;
};

namespace AudioPathTesting
{
// Sets a parameter the way a host or the editor does, in its own units.
inline void setParameter (OmbrelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A processor with mono or stereo main buses, prepared for a rate.
inline void prepare (OmbrelAudioProcessor& processor, int numChannels, double sampleRate, int blockSize = 512)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// Feeds `input` through the processor in blocks of the given lengths (cycled
// until the input is used up) and returns the output.
inline juce::AudioBuffer<float> run (OmbrelAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                     std::vector<int> blockLengths = { 512 })
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    juce::MidiBuffer midi;
    int start = 0;

    for (size_t b = 0; start < input.getNumSamples(); ++b)
    {
        const auto length = std::min (blockLengths[b % blockLengths.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> block (input.getNumChannels(), length);

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        processor.processBlock (block, midi);

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);

        start += length;
    }

    return output;
}

inline bool identical (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;

    for (int i = 0; i < a.getNumSamples(); ++i)
        if (! (a.getSample (channelA, i) == b.getSample (channelB, i)))
            return false;

    return true;
}

// A sine on every channel, with the given per-channel amplitude.
inline juce::AudioBuffer<float> sine (std::vector<float> amplitudes, double sampleRate, int numSamples,
                                      double frequency = 1000.0)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (amplitudes.size()), numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, static_cast<float> (amplitudes[(size_t) channel] * s));
    }

    return buffer;
}
} // namespace AudioPathTesting

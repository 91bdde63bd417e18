#include "ParameterIDs.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
juce::MemoryBlock savedWith (float gain, float peakReduction, bool limit, int meter, bool power)
{
    OmbrelAudioProcessor processor;
    const std::pair<const char*, float> values[] = { { ParameterIDs::gain, gain },
                                                     { ParameterIDs::peakReduction, peakReduction },
                                                     { ParameterIDs::limitMode, limit ? 1.0f : 0.0f },
                                                     { ParameterIDs::meterMode, (float) meter },
                                                     { ParameterIDs::power, power ? 1.0f : 0.0f } };

    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

// Hosts may save and restore on their control thread while the audio thread
// is inside processBlock. The two share only the parameters' atomics; this
// test runs them against each other so that a ThreadSanitizer build sees
// every access the two make.
TEST (StateConcurrency, SaveAndRestoreWhileAudioRuns)
{
    const juce::MemoryBlock blocks[] = { savedWith (80.0f, 90.0f, true, 0, true), savedWith (5.5f, 0.0f, false, 2, false) };

    OmbrelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);

    std::atomic<bool> stop { false }, outputFinite { true };
    std::atomic<int> blocksProcessed { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random noise (7);

        while (! stop.load())
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, noise.nextFloat() - 0.5f);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        outputFinite = false;

            ++blocksProcessed;
        }
    });

    // The state side runs until both sides have done a fair amount of work
    // at the same time, however the two threads are scheduled.
    const auto blocksBefore = blocksProcessed.load();
    int restores = 0;

    for (; restores < 20000 && (restores < 200 || blocksProcessed.load() - blocksBefore < 200); ++restores)
    {
        const auto& block = blocks[restores % 2];
        processor.setStateInformation (block.getData(), (int) block.getSize());

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        if (saved != block)
        {
            ADD_FAILURE() << "restore " << restores << " saved other bytes";
            break;
        }
    }

    stop = true;
    audio.join();

    EXPECT_GE (blocksProcessed.load() - blocksBefore, 1);
    EXPECT_TRUE (outputFinite.load());
}

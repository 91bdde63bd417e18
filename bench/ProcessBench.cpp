// Cost of the audio path: processBlock against the floor set by the
// transcendental calls that every frame needs (one sqrtf, one log10f, a powf
// for the reduction gain and one for the makeup gain, and two tanhf per
// channel), timed in a loop shaped like the model.
//
// Run: ProcessBench [seconds of audio per measurement, default 10]

#include "PluginProcessor.h"
#include "ParameterIDs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Config
{
    const char* name;
    int channels;
    double sampleRate;
    int blockSize;
};

// Music-like material that keeps the model busy: two sines of different
// levels and pitches per channel plus a little noise, swelling slowly so the
// reduction moves all the time.
juce::AudioBuffer<float> makeInput (int channels, double sampleRate, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::uint32 noise = 0x12345678u;

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* data = buffer.getWritePointer (channel);

        for (int i = 0; i < frames; ++i)
        {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const auto t = i / sampleRate;
            const auto swell = 0.55 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
            const auto tone = 0.6 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + 55.0 * channel) * t)
                              + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 1375.0 * t);
            data[i] = static_cast<float> (swell * tone + 0.02 * ((noise >> 8) * (1.0 / 16777216.0) - 0.5));
        }
    }

    return buffer;
}

// Runs the whole work buffer through processBlock in place, block by block,
// through buffers that refer to it (no copies, no allocation).
double timeProcess (OmbrelAudioProcessor& processor, juce::AudioBuffer<float>& work, int blockSize)
{
    juce::MidiBuffer midi;
    const auto frames = work.getNumSamples();
    auto* const* channels = work.getArrayOfWritePointers();

    const auto start = Clock::now();

    for (int offset = 0; offset < frames; offset += blockSize)
    {
        juce::AudioBuffer<float> block (channels, work.getNumChannels(), offset, std::min (blockSize, frames - offset));
        processor.processBlock (block, midi);
    }

    return std::chrono::duration<double> (Clock::now() - start).count();
}

volatile float floorSink;

// The transcendental calls of one frame with the data flow of the model: the
// level comes from the signal, the reduction gain from the level, the makeup
// gain changes every frame, and each channel goes through two tanh stages.
double timeFloor (const juce::AudioBuffer<float>& input)
{
    const auto frames = input.getNumSamples();
    const auto numChannels = input.getNumChannels();
    const auto* const* channels = input.getArrayOfReadPointers();
    auto envelope = 0.0f, makeup = 0.0f, sink = 0.0f;

    const auto start = Clock::now();

    for (int i = 0; i < frames; ++i)
    {
        auto peak = 0.0f;
        for (int channel = 0; channel < numChannels; ++channel)
            peak = std::max (peak, std::abs (channels[channel][i]));

        envelope = (envelope - peak * peak) * 0.99f + peak * peak;
        const auto level = 20.0f * std::log10 (std::sqrt (envelope + 1.0e-12f));
        const auto reduction = std::min (std::max (level + 20.0f, 0.0f) * 0.667f, 40.0f);
        const auto gain = std::pow (10.0f, -reduction * 0.05f);
        makeup = makeup * 0.999f + 0.001f;
        const auto makeupGain = std::pow (10.0f, makeup * 0.05f);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto y = channels[channel][i] * gain * makeupGain;
            const auto q = std::tanh (y * 1.12f);
            sink += std::tanh ((q + 0.035f) * 1.35f);
        }
    }

    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    floorSink = sink;
    return seconds;
}
} // namespace

int main (int argc, char** argv)
{
    const auto audioSeconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    const int repetitions = 5;

    const Config configs[] = {
        { "stereo 48 kHz, blocks of 32", 2, 48000.0, 32 },
        { "stereo 48 kHz, blocks of 512", 2, 48000.0, 512 },
        { "stereo 48 kHz, blocks of 4096", 2, 48000.0, 4096 },
        { "mono 48 kHz, blocks of 512", 1, 48000.0, 512 },
        { "stereo 96 kHz, blocks of 512", 2, 96000.0, 512 },
    };

    std::printf ("%.0f s of audio per measurement, best of %d\n\n", audioSeconds, repetitions);
    std::printf ("%-32s %12s %14s %16s %8s\n", "configuration", "ns/frame", "realtime x", "floor ns/frame", "ratio");

    for (const auto& config : configs)
    {
        const auto frames = static_cast<int> (audioSeconds * config.sampleRate);
        const auto input = makeInput (config.channels, config.sampleRate, frames);

        juce::ScopedNoDenormals noDenormals;
        OmbrelAudioProcessor processor;
        const auto set = config.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (config.sampleRate, config.blockSize);
        processor.prepareToPlay (config.sampleRate, config.blockSize);

        // Settle the start-up ramps before measuring.
        juce::AudioBuffer<float> work;
        work.makeCopyOf (input);
        timeProcess (processor, work, config.blockSize);

        auto best = 1.0e30, bestFloor = 1.0e30;

        for (int r = 0; r < repetitions; ++r)
        {
            work.makeCopyOf (input, true);
            best = std::min (best, timeProcess (processor, work, config.blockSize));
            bestFloor = std::min (bestFloor, timeFloor (input));
        }

        const auto nsPerFrame = best * 1.0e9 / frames;
        const auto floorNsPerFrame = bestFloor * 1.0e9 / frames;
        std::printf ("%-32s %12.2f %14.0f %16.2f %8.3f\n", config.name, nsPerFrame, audioSeconds / best,
                     floorNsPerFrame, nsPerFrame / floorNsPerFrame);
    }

    return 0;
}

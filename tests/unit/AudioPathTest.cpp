// The block frame around the leveling model: preparation, ramps, the power
// crossfade, the filters, the meter values and the behaviour at the edges
// (empty blocks, extra channels, non-finite input, allocation).

#include "support/AllocationCounter.h"
#include "support/AudioPathProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AudioPathTesting;

namespace
{
// The ramp is taken by value, so the probe's ramp is untouched. Raising the target by 1 and
// counting getNextValue calls until smoothing stops gives the ramp length in samples.
int rampSteps (AudioPathProbe::Ramp ramp)
{
    ramp.setTargetValue (ramp.getTargetValue() + 1.0f);
    int steps = 0;

    while (ramp.isSmoothing())
    {
        ramp.getNextValue();
        ++steps;
    }

    return steps;
}

// Flattens the model state, each channel's tone and bias state, and the output mean square into
// one vector, so two snapshots compare with a single ==.
std::vector<float> modelAndColouring (const OmbrelAudioProcessor& processor)
{
    const AudioPathProbe probe (processor);
    auto state = probe.model();

    for (const auto& channel : probe.channelStates())
    {
        state.push_back (channel.toneState);
        state.push_back (channel.biasState);
    }

    state.push_back (probe.outputMeanSquare());
    return state;
}

// Stops at the first NaN or infinity; an empty buffer counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}
} // namespace

TEST (AudioPath, PreparationSetsRampLengthsAndFilterCutoffs)
{
    struct Row
    {
        double rate;
        int mixSteps, parameterSteps;
        float lowPassCutoff;
    };

    // Mix steps are 0.025 * rate truncated (44100 gives 1102.5, so 1102) and parameter steps 0.035
    // * rate (1543.5, so 1543). The cutoff is 0.45 * rate capped at 36000, so 88200 gives 39690,
    // which is capped.
    const Row rows[] = {
        { 44100.0, 1102, 1543, 19845.0f },
        { 48000.0, 1200, 1680, 21600.0f },
        { 88200.0, 2205, 3087, 36000.0f },
        { 96000.0, 2400, 3360, 36000.0f },
        { 192000.0, 4800, 6720, 36000.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        OmbrelAudioProcessor processor;
        prepare (processor, 2, row.rate);
        const AudioPathProbe probe (processor);

        EXPECT_EQ (rampSteps (probe.mix()), row.mixSteps);
        EXPECT_EQ (rampSteps (probe.gain()), row.parameterSteps);
        EXPECT_EQ (rampSteps (probe.peakReduction()), row.parameterSteps);
        EXPECT_EQ (probe.outputLowPass().getCutoffFrequency(), row.lowPassCutoff);
        EXPECT_EQ (probe.outputLowPass().getType(), juce::dsp::StateVariableTPTFilterType::lowpass);
        EXPECT_EQ (probe.inputHighPass().getCutoffFrequency(), 12.0f);
        EXPECT_EQ (probe.inputHighPass().getType(), juce::dsp::StateVariableTPTFilterType::highpass);
        // One colouring state per prepared channel.
        EXPECT_EQ (probe.channelStates().size(), 2u);
    }

    OmbrelAudioProcessor mono;
    prepare (mono, 1, 48000.0);
    EXPECT_EQ (AudioPathProbe (mono).channelStates().size(), 1u);
}

TEST (AudioPath, SilenceGivesExactSilenceAndRestingMeters)
{
    OmbrelAudioProcessor processor;
    prepare (processor, 2, 48000.0);
    juce::MidiBuffer midi;

    // The first blocks run every ramp from 0; silence must stay exactly 0
    // throughout, not merely small.
    for (const auto length : { 1, 31, 512, 1200, 3000 })
    {
        // Lengths from 1 to 3000 span blocks shorter and longer than the 1200- and 1680-sample
        // ramps at 48 kHz.
        juce::AudioBuffer<float> block (2, length);
        block.clear();
        processor.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (block.getSample (channel, i), 0.0f) << "block of " << length << ", sample " << i;

        // Resting meters: no reduction and the -100 dB floor of the level meter.
        EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
        EXPECT_EQ (processor.outputLevelDb.load(), -100.0f);
    }
}

TEST (AudioPath, OneBlockMovesTheOutputLevelByTheBlockLengthOfTheFollower)
{
    // With power off from the start the crossfade passes the dry input
    // exactly, so a constant input of 0.5 has a mean square of exactly 0.25,
    // and one block moves the smoothed mean square from m to
    // 0.25 + (m - 0.25) k, with k the per-sample 65 ms coefficient raised to
    // the block length, all in float.
    volatile float rate = 48000.0f;
    // volatile makes exp run at run time in float on the same operands as the per-sample
    // coefficient.
    const auto perSample = std::exp (-1.0f / (rate * 0.065f));

    for (const auto length : { 480, 1 })
    {
        SCOPED_TRACE (length);
        OmbrelAudioProcessor processor;
        setParameter (processor, ParameterIDs::power, 0.0f);
        prepare (processor, 2, 48000.0);
        juce::MidiBuffer midi;

        // For 480 samples k is about 0.86; for 1 sample it is the per-sample coefficient itself.
        const auto k = std::pow (perSample, static_cast<float> (length));
        auto expected = 0.0f;

        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> buffer (2, length);
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, length);

            processor.processBlock (buffer, midi);
            // Starting from 0, three blocks of 480 give 0.25 * (1 - k^3) after the third.
            expected = (expected - 0.25f) * k + 0.25f;

            EXPECT_EQ (AudioPathProbe (processor).outputMeanSquare(), expected);
            // The level is 10 log10 of the mean square, up to the 1e-15 floor and float rounding,
            // hence the tolerance.
            EXPECT_NEAR (processor.outputLevelDb.load(), 10.0 * std::log10 (expected), 1.0e-4);
        }
    }

    // About 0.86 for 480 samples at 48 kHz.
    EXPECT_NEAR (std::pow (perSample, 480.0f), 0.86f, 0.005f);
}

TEST (AudioPath, FirstBlocksLandOnTheParameterValuesHoweverTheyAreSplit)
{
    // After construction the ramps start from 0: mix reaches 1 at the 1200th
    // sample and gain/peak reduction reach 50/35 at the 1680th at 48 kHz.
    const std::vector<std::vector<int>> splits = {
        { 1199, 1, 479, 1 },
        { 1, 1198, 0, 1, 479, 1 },
        { 600, 0, 599, 1, 256, 223, 1 },
    };

    for (const auto& split : splits)
    {
        OmbrelAudioProcessor processor;
        prepare (processor, 2, 48000.0);
        const AudioPathProbe probe (processor);
        juce::MidiBuffer midi;
        int processed = 0;

        for (const auto length : split)
        {
            auto block = sine ({ 0.3f, 0.2f }, 48000.0, length);
            processor.processBlock (block, midi);
            processed += length;

            SCOPED_TRACE (processed);
            // Both directions are checked: a ramp may not arrive early and must have arrived on
            // the exact sample.
            EXPECT_EQ (probe.mix().getCurrentValue() == 1.0f, processed >= 1200);
            EXPECT_EQ (probe.gain().getCurrentValue() == 50.0f, processed >= 1680);
            EXPECT_EQ (probe.peakReduction().getCurrentValue() == 35.0f, processed >= 1680);

            // Any non-empty block before 1200 samples has already moved the crossfade off 0.
            if (processed > 0 && processed < 1200)
                EXPECT_GT (probe.mix().getCurrentValue(), 0.0f);
        }
    }
}

TEST (AudioPath, PowerOffPassesTheDryInputThroughTheOutputLowPassOnly)
{
    OmbrelAudioProcessor processor;
    prepare (processor, 2, 48000.0);
    const auto input = sine ({ 0.9f, -0.5f }, 48000.0, 48000, 220.0);

    // 9600 samples, 200 ms, with power on, build up reduction before the switch.
    juce::AudioBuffer<float> warmUp (2, 9600);
    for (int channel = 0; channel < 2; ++channel)
        warmUp.copyFrom (channel, 0, input, channel, 0, 9600);
    run (processor, warmUp);

    // Switch off and let the 25 ms crossfade end.
    setParameter (processor, ParameterIDs::power, 0.0f);
    auto fade = sine ({ 0.9f, -0.5f }, 48000.0, 1200, 220.0);
    // One block of 1200 samples, the crossfade length at 48 kHz, ends the fade exactly.
    run (processor, fade, { 1200 });
    ASSERT_EQ (AudioPathProbe (processor).mix().getCurrentValue(), 0.0f);

    // From here the output must be the dry input through a copy of the
    // processor's own low-pass, block for block.
    auto reference = AudioPathProbe (processor).outputLowPass();
    const auto output = run (processor, input, { 512 });

    auto expected = input;
    // The reference is processed in the same 512-sample blocks.
    for (int start = 0; start < expected.getNumSamples(); start += 512)
    {
        const auto length = std::min (512, expected.getNumSamples() - start);
        auto block = juce::dsp::AudioBlock<float> (expected).getSubBlock ((size_t) start, (size_t) length);
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    EXPECT_TRUE (identical (output, 0, expected, 0));
    EXPECT_TRUE (identical (output, 1, expected, 1));

    // The model keeps running while the power is off.
    EXPECT_GT (processor.gainReductionDb.load(), 1.0f);
}

TEST (AudioPath, ChannelsShareOneReductionFromTheLinkedPeak)
{
    // Stereo (x, -x) and (x, x/2) see the same linked peak as mono x, so every
    // channel gets the same reduction; each channel's colouring is its own.
    const auto x = sine ({ 0.8f }, 48000.0, 24000, 150.0);
    // The mono -x input gives a separate reference for the opposite channel; the second tanh
    // stage's 0.035 offset makes the colouring not odd, so -x does not simply come out negated.
    juce::AudioBuffer<float> minusX (1, x.getNumSamples());
    juce::AudioBuffer<float> opposite (2, x.getNumSamples());
    juce::AudioBuffer<float> half (2, x.getNumSamples());

    for (int i = 0; i < x.getNumSamples(); ++i)
    {
        const auto s = x.getSample (0, i);
        minusX.setSample (0, i, -s);
        opposite.setSample (0, i, s);
        opposite.setSample (1, i, -s);
        half.setSample (0, i, s);
        half.setSample (1, i, s * 0.5f);
    }

    OmbrelAudioProcessor monoX, monoMinusX, stereoOpposite, stereoHalf;
    prepare (monoX, 1, 48000.0);
    prepare (monoMinusX, 1, 48000.0);
    prepare (stereoOpposite, 2, 48000.0);
    prepare (stereoHalf, 2, 48000.0);
    juce::MidiBuffer midi;

    for (int start = 0; start < x.getNumSamples(); start += 480)
    {
        auto blockX = juce::AudioBuffer<float> (1, 480);
        auto blockMinusX = juce::AudioBuffer<float> (1, 480);
        auto blockOpposite = juce::AudioBuffer<float> (2, 480);
        auto blockHalf = juce::AudioBuffer<float> (2, 480);
        blockX.copyFrom (0, 0, x, 0, start, 480);
        blockMinusX.copyFrom (0, 0, minusX, 0, start, 480);
        for (int channel = 0; channel < 2; ++channel)
        {
            blockOpposite.copyFrom (channel, 0, opposite, channel, start, 480);
            blockHalf.copyFrom (channel, 0, half, channel, start, 480);
        }

        monoX.processBlock (blockX, midi);
        monoMinusX.processBlock (blockMinusX, midi);
        stereoOpposite.processBlock (blockOpposite, midi);
        stereoHalf.processBlock (blockHalf, midi);

        // The reduction meters must match after every block, not only at the end.
        ASSERT_EQ (stereoOpposite.gainReductionDb.load(), monoX.gainReductionDb.load());
        ASSERT_EQ (stereoHalf.gainReductionDb.load(), monoX.gainReductionDb.load());
        // Each channel's output equals a mono processor fed that channel alone.
        ASSERT_TRUE (identical (blockOpposite, 0, blockX, 0));
        ASSERT_TRUE (identical (blockOpposite, 1, blockMinusX, 0));
        ASSERT_TRUE (identical (blockHalf, 0, blockX, 0));
    }

    // Confirms the signal was loud enough for the comparison to involve real reduction.
    EXPECT_GT (monoX.gainReductionDb.load(), 3.0f);
}

TEST (AudioPath, EmptyBlocksChangeOnlyTheTargets)
{
    OmbrelAudioProcessor processor;
    prepare (processor, 2, 48000.0);
    auto signal = sine ({ 0.7f, 0.4f }, 48000.0, 4800);
    run (processor, signal);

    const AudioPathProbe probe (processor);
    const auto state = modelAndColouring (processor);
    const auto reduction = processor.gainReductionDb.load();
    const auto level = processor.outputLevelDb.load();

    // Every parameter is changed before the empty blocks, so each ramp and the limit flag get a
    // new target.
    setParameter (processor, ParameterIDs::gain, 70.0f);
    setParameter (processor, ParameterIDs::peakReduction, 60.0f);
    setParameter (processor, ParameterIDs::limitMode, 1.0f);
    setParameter (processor, ParameterIDs::power, 0.0f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noSamples (2, 0);
    juce::AudioBuffer<float> noChannels (0, 256);
    // One block with no samples and one with no channels.
    processor.processBlock (noSamples, midi);
    processor.processBlock (noChannels, midi);

    EXPECT_EQ (modelAndColouring (processor), state);
    EXPECT_EQ (processor.gainReductionDb.load(), reduction);
    EXPECT_EQ (processor.outputLevelDb.load(), level);
    EXPECT_TRUE (probe.limitEnabled());
    EXPECT_EQ (probe.gain().getTargetValue(), 70.0f);
    EXPECT_EQ (probe.peakReduction().getTargetValue(), 60.0f);
    EXPECT_EQ (probe.mix().getTargetValue(), 0.0f);

    // The ramps were started but have not moved.
    EXPECT_EQ (probe.gain().getCurrentValue(), 50.0f);
    EXPECT_EQ (probe.peakReduction().getCurrentValue(), 35.0f);
    EXPECT_EQ (probe.mix().getCurrentValue(), 1.0f);

    auto one = sine ({ 0.7f, 0.4f }, 48000.0, 1);
    processor.processBlock (one, midi);
    // A single sample moves gain one linear step of (70 - 50) / 1680 toward its new target.
    EXPECT_EQ (probe.gain().getCurrentValue(), 50.0f + (probe.gain().getTargetValue() - 50.0f) / 1680.0f);
    EXPECT_LT (probe.mix().getCurrentValue(), 1.0f);
}

TEST (AudioPath, ChannelsBeyondThePreparedOnesAreSilencedAndLeaveTheRestAlone)
{
    struct Row
    {
        int prepared, delivered;
    };

    // Rows cover both more channels delivered than prepared and fewer.
    for (const auto row : { Row { 2, 4 }, Row { 1, 2 }, Row { 1, 5 }, Row { 2, 1 } })
    {
        SCOPED_TRACE (std::to_string (row.prepared) + " prepared, " + std::to_string (row.delivered) + " delivered");
        const auto processed = std::min (row.prepared, row.delivered);

        OmbrelAudioProcessor wide, twin;
        prepare (wide, row.prepared, 48000.0);
        // The twin is prepared with only the channels that get processed, giving the expected
        // output for them.
        prepare (twin, processed, 48000.0);

        const auto input = sine ({ 0.9f, 0.5f, 0.7f, 0.3f, 0.6f }, 48000.0, 4800);
        juce::AudioBuffer<float> wideInput (row.delivered, input.getNumSamples());
        juce::AudioBuffer<float> twinInput (processed, input.getNumSamples());
        for (int channel = 0; channel < row.delivered; ++channel)
            wideInput.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());
        for (int channel = 0; channel < processed; ++channel)
            twinInput.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());

        const auto wideOutput = run (wide, wideInput);
        const auto twinOutput = run (twin, twinInput);

        for (int channel = 0; channel < processed; ++channel)
            EXPECT_TRUE (identical (wideOutput, channel, twinOutput, channel)) << "channel " << channel;

        for (int channel = processed; channel < row.delivered; ++channel)
            EXPECT_EQ (wideOutput.getMagnitude (channel, 0, wideOutput.getNumSamples()), 0.0f) << "channel " << channel;

        // Equal meters show that extra channels feed neither the linked peak nor the mean square.
        EXPECT_EQ (wide.gainReductionDb.load(), twin.gainReductionDb.load());
        EXPECT_EQ (wide.outputLevelDb.load(), twin.outputLevelDb.load());
    }
}

TEST (AudioPath, NonFiniteInputDoesNotPoisonLaterBlocks)
{
    // After a block carrying NaN or infinity, the next finite block must sound
    // exactly as it does after a fresh prepareToPlay with the same settings.
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    for (const auto poison : poisons)
    {
        for (const auto poisonedChannel : { 0, 1 })
        {
            SCOPED_TRACE (std::to_string (poison) + " on channel " + std::to_string (poisonedChannel));
            const auto settle = sine ({ 0.8f, 0.6f }, 48000.0, 4800);
            const auto later = sine ({ 0.5f, 0.9f }, 48000.0, 4800, 300.0);

            OmbrelAudioProcessor poisoned, fresh;
            prepare (poisoned, 2, 48000.0);
            prepare (fresh, 2, 48000.0);
            run (poisoned, settle);
            run (fresh, settle);
            // The fresh processor hears the same settle and is then prepared again, giving the
            // reference for a clean restart.
            fresh.prepareToPlay (48000.0, 512);

            auto bad = sine ({ 0.8f, 0.6f }, 48000.0, 512);
            // One non-finite sample, at index 200, on one channel.
            bad.setSample (poisonedChannel, 200, poison);
            juce::MidiBuffer midi;
            poisoned.processBlock (bad, midi);

            // The meters written for the poisoned block itself must stay finite.
            EXPECT_TRUE (std::isfinite (poisoned.gainReductionDb.load()));
            EXPECT_TRUE (std::isfinite (poisoned.outputLevelDb.load()));

            const auto afterPoison = run (poisoned, later);
            const auto afterPrepare = run (fresh, later);

            EXPECT_TRUE (allFinite (afterPoison));
            EXPECT_TRUE (identical (afterPoison, 0, afterPrepare, 0));
            EXPECT_TRUE (identical (afterPoison, 1, afterPrepare, 1));
            EXPECT_EQ (poisoned.gainReductionDb.load(), fresh.gainReductionDb.load());
            EXPECT_EQ (poisoned.outputLevelDb.load(), fresh.outputLevelDb.load());
        }
    }
}

TEST (AudioPath, SteadyStateProcessingDoesNotAllocate)
{
    // Sanitizer builds do not count allocations.
    if (! AllocationCounter::enabled())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    OmbrelAudioProcessor processor;
    prepare (processor, 2, 48000.0, 512);
    const auto input = sine ({ 0.8f, 0.6f }, 48000.0, 4096);
    juce::MidiBuffer midi;

    // The block is filled before the scope opens, so only processBlock's own allocations are
    // counted.
    auto countAllocations = [&] (int length)
    {
        juce::AudioBuffer<float> block (2, length);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, 0, length);

        AllocationCounter::Scope scope;
        processor.processBlock (block, midi);
        return scope.allocations();
    };

    // All lengths are at most the announced 512, including a single sample.
    for (const auto length : { 512, 1, 300, 512 })
        EXPECT_EQ (countAllocations (length), 0u) << "block of " << length;

    // A block longer than announced grows the scratch buffers once; after
    // that the longer blocks are free again.
    EXPECT_GT (countAllocations (4096), 0u);
    // After one 4096-sample block, shorter blocks and another 4096-sample block count no
    // allocations.
    for (const auto length : { 4096, 2048, 512 })
        EXPECT_EQ (countAllocations (length), 0u) << "block of " << length;
}

TEST (AudioPath, AnnouncedBlockSizeDoesNotChangeTheOutput)
{
    const auto input = sine ({ 0.8f, 0.6f }, 44100.0, 20000, 440.0);
    OmbrelAudioProcessor small, large;
    // Announced sizes of 64 and 4096 are fed the same blocks of 1024, 17 and 4000 samples; outputs
    // must match bit for bit.
    prepare (small, 2, 44100.0, 64);
    prepare (large, 2, 44100.0, 4096);

    const auto fromSmall = run (small, input, { 1024, 17, 4000 });
    const auto fromLarge = run (large, input, { 1024, 17, 4000 });

    EXPECT_TRUE (identical (fromSmall, 0, fromLarge, 0));
    EXPECT_TRUE (identical (fromSmall, 1, fromLarge, 1));
}

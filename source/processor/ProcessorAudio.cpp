#include "PluginProcessor.h"

#include "LevelingModel.h"
#include "ParameterIDs.h"

namespace
{
using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// A target within float rounding of the current one keeps the ramp as it is;
// only a real change restarts it. Spelled out here so that the ramps behave
// the same whichever JUCE release the plug-in is built against (older ones
// compare targets exactly).
void setRampTarget (Ramp& ramp, float newTarget) noexcept
{
    const auto current = ramp.getTargetValue();
    const auto bothFinite = std::isfinite (current) && std::isfinite (newTarget);
    const auto difference = std::abs (current - newTarget);
    const auto approximatelyEqual = bothFinite
                                        ? (difference <= std::numeric_limits<float>::min()
                                           || difference <= std::numeric_limits<float>::epsilon()
                                                                * std::max (std::abs (current), std::abs (newTarget)))
                                        : current == newTarget;

    if (! approximatelyEqual)
        ramp.setTargetValue (newTarget);
}

bool isFinite (float x) noexcept { return std::isfinite (x); }

// The filters run sample by sample inside the passes below; after each block
// they get what their own block processing would do at its end, so the
// result is the same as filtering the whole block at once.
void endFilterBlock (juce::dsp::StateVariableTPTFilter<float>& filter) noexcept
{
#if JUCE_DSP_ENABLE_SNAP_TO_ZERO
    filter.snapToZero();
#else
    juce::ignoreUnused (filter);
#endif
}
} // namespace

void OmbrelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;

    const auto numChannels = getTotalNumOutputChannels();
    channelStates.resize (static_cast<size_t> (std::max (1, numChannels)));

    returnSignalStateToRest();
    gainReductionDb.store (0.0f);

    // The filters see a fixed 512-sample maximum; they never use it. Each is
    // prepared before its cutoff is set: a cutoff above half of the previous
    // rate (36 kHz after 44.1 kHz) would otherwise trip the filter's range
    // check, and prepare recomputes the coefficients anyway.
    const juce::dsp::ProcessSpec spec { currentSampleRate, 512, static_cast<juce::uint32> (numChannels) };

    inputHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    inputHighPass.prepare (spec);
    inputHighPass.setCutoffFrequency (12.0f);

    outputLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    outputLowPass.prepare (spec);
    outputLowPass.setCutoffFrequency (static_cast<float> (std::min (currentSampleRate * 0.45, 36000.0)));

    mixSmoothed.reset (currentSampleRate, 0.025);
    gainSmoothed.reset (currentSampleRate, 0.035);
    peakReductionSmoothed.reset (currentSampleRate, 0.035);

    // The coefficients depend on the rate alone, so they are worked out here
    // once rather than at every block; the denormal mode is the one that
    // processBlock runs in.
    {
        juce::ScopedNoDenormals noDenormals;
        coefficients = LevelingModel::makeCoefficients (currentSampleRate);
        saturation = LevelingModel::makeSaturationConstants();
    }

    preparedChannels = numChannels;

    // The block's scratch buffers live here so that the audio thread does not
    // allocate; they grow only if a host sends a longer block than announced.
    dryCopy.setSize (std::max (1, numChannels), std::max (1, maximumExpectedSamplesPerBlock));
    sampleGains.setSize (3, std::max (1, maximumExpectedSamplesPerBlock));
}

void OmbrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Outputs without an input are cleared; never past the buffer's own channels.
    const auto outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = getTotalNumInputChannels(); channel < outputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // Looked up by ID at every block: the state tree may be replaced meanwhile.
    const auto power = apvts.getRawParameterValue (ParameterIDs::power)->load();
    const auto limit = apvts.getRawParameterValue (ParameterIDs::limitMode)->load();
    const auto peakReduction = apvts.getRawParameterValue (ParameterIDs::peakReduction)->load();
    const auto gain = apvts.getRawParameterValue (ParameterIDs::gain)->load();

    setRampTarget (gainSmoothed, gain);
    setRampTarget (peakReductionSmoothed, peakReduction);
    limitEnabled = limit >= 0.5f;
    setRampTarget (mixSmoothed, power >= 0.5f ? 1.0f : 0.0f);

    const auto numSamples = buffer.getNumSamples();
    const auto bufferChannels = buffer.getNumChannels();

    if (bufferChannels == 0 || numSamples == 0)
        return;

    // Only channels with prepared state are processed. Any further channel (a
    // device wider than the bus layout) is silenced: it has no filter or
    // saturation state of its own, and passing its input straight through
    // could feed a microphone back into the speakers.
    const auto numChannels = std::min (bufferChannels, preparedChannels);

    for (auto channel = numChannels; channel < bufferChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numChannels == 0)
        return;

    // Longer blocks than announced grow the scratch buffers once; steady state
    // allocates nothing.
    if (dryCopy.getNumSamples() < numSamples || dryCopy.getNumChannels() < numChannels)
        dryCopy.setSize (std::max (numChannels, dryCopy.getNumChannels()), numSamples, false, false, true);

    if (sampleGains.getNumSamples() < numSamples)
        sampleGains.setSize (3, numSamples, false, false, true);

    for (int channel = 0; channel < numChannels; ++channel)
        dryCopy.copyFrom (channel, 0, buffer, channel, 0, numSamples);

    auto* const* samples = buffer.getArrayOfWritePointers();
    auto* const* dry = dryCopy.getArrayOfReadPointers();
    auto* const reductionGains = sampleGains.getWritePointer (0);
    auto* const makeupGains = sampleGains.getWritePointer (1);
    auto* const mixes = sampleGains.getWritePointer (2);

    // The block runs in three passes. Each piece of state still sees its
    // inputs in sample order, and the sum of squares is taken in sample-major
    // order, so the result is the same as one pass over samples and channels;
    // splitting it keeps each loop short enough for the processor to overlap
    // the libm calls of neighbouring samples.

    // Pass 1, per sample index: high-pass every channel and follow their
    // linked peak with the detector; then the gain computer, the memory and
    // the stages. The gains and the mix of each index are kept for pass 2.
    LevelingModel::LastCall reductionGainCall, makeupGainCall;
    auto largestReduction = 0.0f;

    {
        // Worked on in locals and written back after the loops, so that the
        // compiler can keep the model in registers across the buffer writes.
        auto envelope = detectorEnvelope;
        auto memory = opticalMemory;
        auto fast = fastReduction;
        auto medium = mediumReduction;
        auto slow = slowReduction;
        const LevelingModel::ReductionStages stages { memory, fast, medium, slow };
        const auto limitOn = limitEnabled;
        const auto c = coefficients;

        // The detector's level of each index is parked in the reduction-gain
        // row until the gain computer takes it.
        auto* const levels = reductionGains;

        for (int i = 0; i < numSamples; ++i)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                samples[channel][i] = inputHighPass.processSample (channel, samples[channel][i]);

            levels[i] = LevelingModel::detectorLevel (envelope, LevelingModel::linkedPeak (samples, numChannels, i), c);
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = gainSmoothed.getNextValue();
            const auto pr = peakReductionSmoothed.getNextValue();

            const auto reduction = LevelingModel::reductionForLevel (stages, levels[i], pr, limitOn, c);
            largestReduction = std::max (largestReduction, reduction);

            reductionGains[i] = reductionGainCall (reduction, LevelingModel::reductionGain);
            makeupGains[i] = makeupGainCall (g, LevelingModel::makeupGain);
            mixes[i] = mixSmoothed.getNextValue();
        }

        detectorEnvelope = envelope;
        opticalMemory = memory;
        fastReduction = fast;
        mediumReduction = medium;
        slowReduction = slow;
    }

    endFilterBlock (inputHighPass);

    // A filter's state at the end of a block is non-finite only if its last
    // output is, since that output was made from it.
    auto stateIsFinite = true;

    for (int channel = 0; channel < numChannels; ++channel)
        stateIsFinite = stateIsFinite && isFinite (samples[channel][numSamples - 1]);

    // Pass 2, per channel: gains, the two saturation stages and the power
    // crossfade with the dry input.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& state = channelStates[static_cast<size_t> (channel)];
        auto tone = state.toneState;
        auto bias = state.biasState;
        auto* const io = samples[channel];
        const auto* const dryIn = dry[channel];
        const auto k = saturation;

        // The first stage's outputs are parked in the buffer and the second
        // stage runs after it: the tanhf calls of neighbouring samples no
        // longer wait for each other, only for the cheap state updates.
        for (int i = 0; i < numSamples; ++i)
            io[i] = LevelingModel::firstStageStep (tone, io[i], reductionGains[i], makeupGains[i], k);

        for (int i = 0; i < numSamples; ++i)
            io[i] = LevelingModel::crossfade (LevelingModel::secondStageStep (bias, io[i], k), dryIn[i], mixes[i]);

        state.toneState = tone;
        state.biasState = bias;
    }

    // Pass 3, per sample index: the output level is measured on the crossfaded
    // signal, summed in double over all channels; then both the processed and
    // the dry signal pass the output low-pass, whatever the crossfade position.
    auto sumOfSquares = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto out = samples[channel][i];
            sumOfSquares += static_cast<double> (out) * static_cast<double> (out);
            samples[channel][i] = outputLowPass.processSample (channel, out);
        }
    }

    endFilterBlock (outputLowPass);

    for (int channel = 0; channel < numChannels; ++channel)
        stateIsFinite = stateIsFinite && isFinite (samples[channel][numSamples - 1]);

    gainReductionDb.store (largestReduction);

    // The output level is the mean square over all samples and channels of the
    // crossfaded signal, before the low-pass, summed in double.
    const auto blockMeanSquare = static_cast<float> (sumOfSquares / static_cast<double> (numSamples * numChannels));
    LevelingModel::meterStep (outputMeanSquare, blockMeanSquare, coefficients.outputMeter, numSamples);
    outputLevelDb.store (LevelingModel::outputLevelDb (outputMeanSquare));

    // A NaN or infinite input sample would otherwise stay in the filters and
    // the model for good and turn every later block into NaN. As long as the
    // state stays finite nothing is touched, so finite input sounds the same.
    stateIsFinite = stateIsFinite && isFinite (detectorEnvelope) && isFinite (opticalMemory)
                    && isFinite (fastReduction) && isFinite (mediumReduction) && isFinite (slowReduction)
                    && isFinite (outputMeanSquare);

    for (const auto& state : channelStates)
        stateIsFinite = stateIsFinite && isFinite (state.toneState) && isFinite (state.biasState);

    if (! stateIsFinite)
        returnSignalStateToRest();
}

// The signal state as prepareToPlay leaves it. The ramps, the mode and the
// published meter values are not signal state and stay as they are.
void OmbrelAudioProcessor::returnSignalStateToRest() noexcept
{
    detectorEnvelope = 0.0f;
    fastReduction = 0.0f;
    mediumReduction = 0.0f;
    slowReduction = 0.0f;
    opticalMemory = 0.0f;
    outputMeanSquare = 0.0f;
    std::fill (channelStates.begin(), channelStates.end(), ChannelState {});
    inputHighPass.reset();
    outputLowPass.reset();
}

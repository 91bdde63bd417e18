// The processor runs each block in passes for speed. This test keeps a plain
// transcription of the block - one loop over samples, channels inside, every
// formula written out - and checks that the processor's output and meter
// values match it bit for bit, over random settings, automation and block
// lengths at three sample rates, mono and stereo.

#include "support/AudioPathProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace AudioPathTesting;

namespace
{
// Copies the float's storage into an integer, so a comparison tells -0 from +0 and matches NaN bit
// patterns, where float == would not.
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// Holds the same running state the block needs: the detector envelope, three reduction followers,
// the memory follower, the output mean square, one colouring state per channel, three ramps and
// two filters. prepare must run before process, because it sizes the channel states and sets the
// ramp lengths and cutoffs.
struct PlainAudioPath
{
    double rate = 44100.0;
    float envelope = 0.0f, fast = 0.0f, medium = 0.0f, slow = 0.0f, memory = 0.0f, meanSquare = 0.0f;
    std::vector<ChannelState> states;
    juce::SmoothedValue<float> mix, gain, peakReduction;
    juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
    float reductionDb = 0.0f, levelDb = -100.0f;

    // Per-sample one-pole coefficient exp(-1 / (rate * seconds)), computed in float; at 48000 Hz
    // and 0.065 s it is exp(-1/3120).
    float coefficient (float seconds) const { return std::exp (-1.0f / (static_cast<float> (rate) * seconds)); }

    void prepare (double sampleRate, int numChannels)
    {
        rate = sampleRate;
        // Resets every channel's tone and bias state to its default value, one state per prepared
        // channel.
        states.assign (static_cast<size_t> (numChannels), {});
        const juce::dsp::ProcessSpec spec { rate, 512, static_cast<juce::uint32> (numChannels) };
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        highPass.prepare (spec);
        highPass.setCutoffFrequency (12.0f);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        lowPass.prepare (spec);
        // The cutoff is 0.45 of the rate, capped at 36 kHz: 44100 gives 19845, while 96000 gives
        // 43200 and is capped to 36000.
        lowPass.setCutoffFrequency (static_cast<float> (std::min (rate * 0.45, 36000.0)));
        // Sets the ramp lengths: 25 ms for the power crossfade and 35 ms for gain and peak
        // reduction, which is 1200 and 1680 samples at 48 kHz.
        mix.reset (rate, 0.025);
        gain.reset (rate, 0.035);
        peakReduction.reset (rate, 0.035);
    }

    void process (juce::AudioBuffer<float>& buffer, float powerValue, bool limit, float peakReductionValue, float gainValue)
    {
        juce::ScopedNoDenormals noDenormals;

        // Parameter values are snapped to 0.01, so exact comparison stands in
        // for the ramps' tolerance here.
        if (gain.getTargetValue() != gainValue)
            gain.setTargetValue (gainValue);
        // Targets are updated before the empty-block return below, so an empty block still starts
        // the ramps without advancing them.
        if (peakReduction.getTargetValue() != peakReductionValue)
            peakReduction.setTargetValue (peakReductionValue);
        // The crossfade target is 1 when power is at least 0.5, otherwise 0.
        if (mix.getTargetValue() != (powerValue >= 0.5f ? 1.0f : 0.0f))
            mix.setTargetValue (powerValue >= 0.5f ? 1.0f : 0.0f);

        const auto numChannels = buffer.getNumChannels();
        const auto numSamples = buffer.getNumSamples();
        // A block without samples or channels leaves every follower, filter and meter untouched.
        if (numChannels == 0 || numSamples == 0)
            return;

        // The dry copy is taken before the high-pass, so the crossfade blends in the unfiltered
        // input.
        juce::AudioBuffer<float> dry;
        dry.makeCopyOf (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        highPass.process (juce::dsp::ProcessContextReplacing<float> (block));

        const auto detectorAttack = coefficient (0.0035f), detectorRelease = coefficient (0.018f);
        const auto memoryAttack = coefficient (0.45f), memoryRelease = coefficient (6.5f);
        const auto fastAttack = coefficient (0.01f), fastRelease = coefficient (0.0866f);
        const auto mediumAttack = coefficient (0.06f), mediumRelease = coefficient (1.15f);
        const auto slowAttack = coefficient (0.3f), slowRelease = coefficient (10.0f);
        // volatile stops the compiler from evaluating these tanh calls at compile time, so they
        // come from the run-time library call like the per-sample tanh calls below.
        volatile float firstDrive = 1.12f, restingArgument = 0.035f * 1.35f;
        const auto firstScale = std::tanh (static_cast<float> (firstDrive));
        // The second stage's output at zero input; subtracting it makes silence map to exactly 0.
        const auto offset = std::tanh (static_cast<float> (restingArgument));

        // largest collects the block's highest reduction for the meter; sum adds output squares in
        // double across all channels.
        auto largest = 0.0f;
        auto sum = 0.0;

        for (int j = 0; j < numSamples; ++j)
        {
            const auto g = gain.getNextValue();
            const auto pr = peakReduction.getNextValue();

            auto p = 0.0f;
            // The peak is linked: the largest magnitude over all channels drives one reduction
            // that every channel shares.
            for (int k = 0; k < numChannels; ++k)
                p = std::max (p, std::abs (buffer.getSample (k, j)));

            const auto p2 = p * p;
            // One-pole follower of the squared peak, using the attack coefficient while the input
            // rises above the envelope and the release coefficient otherwise.
            envelope = (envelope - p2) * (p2 > envelope ? detectorAttack : detectorRelease) + p2;
            // The 1e-12 floor keeps sqrt and log10 defined at silence; sqrt(1e-12) is 1e-6, which
            // is -120 dB, the same as the clamp.
            const auto v = std::sqrt (envelope + 1.0e-12f);
            const auto level = v > 0.0f ? std::max (std::log10 (v) * 20.0f, -120.0f) : -120.0f;

            auto h = 0.0f;
            // At a peak reduction of 0.001 or below no reduction is computed and h stays 0.
            if (pr > 0.001f)
            {
                // The threshold is 10 - 0.6 * pr dB: pr = 35 puts it at -11 dB, so a level of -5
                // dB gives o = 6.
                const auto o = level - (10.0f - pr * 0.6f);
                // Soft knee 8 dB wide: 0 below -4, o above +4, and (o + 4)^2 / 16 between them.
                // That meets both ends, since o = 4 gives 64 / 16 = 4, and o = 0 gives 1.
                const auto knee = o <= -4.0f ? 0.0f : (o >= 4.0f ? o : (o + 4.0f) * (o + 4.0f) * 0.0625f);
                // Limit mode scales the knee by 0.965 and normal mode by 0.667, capped at 40 dB.
                h = std::min ((limit ? 0.965f : 0.667f) * knee, 40.0f);
            }

            // e is the reduction squared and scaled to 0..1. The slow memory follower (0.45 s up,
            // 6.5 s down) raises the weight of the medium and slow followers after long reduction.
            const auto e = (h / 40.0f) * (h / 40.0f);
            memory = (memory - e) * (e > memory ? memoryAttack : memoryRelease) + e;
            const auto m = memory;
            fast = (fast - h) * (h > fast ? fastAttack : fastRelease) + h;
            // The medium target ranges from 0.2h with empty memory to 0.55h with full memory; the
            // slow target ranges from 0.05h to 0.5h.
            const auto mediumTarget = (m * 0.35f + 0.2f) * h;
            medium = (medium - mediumTarget) * (mediumTarget > medium ? mediumAttack : mediumRelease) + mediumTarget;
            const auto slowTarget = ((m * 0.45f) * m + 0.05f) * h;
            slow = (slow - slowTarget) * (slowTarget > slow ? slowAttack : slowRelease) + slowTarget;
            // The three followers are weighted and summed, then clamped to 0..40 dB.
            const auto r = juce::jlimit (0.0f, 40.0f, (medium * 0.42f + fast * 0.72f) + slow * 0.32f);
            largest = std::max (largest, r);

            // M maps the gain parameter to dB: 0 gives -60, 50 gives 0 and 100 gives +24, linearly
            // on each side of 50.
            const auto G = std::pow (10.0f, -r * 0.05f);
            const auto M = g <= 50.0f ? (g * 60.0f) / 50.0f - 60.0f : ((g - 50.0f) * 24.0f) / 50.0f;
            const auto A = std::pow (10.0f, M * 0.05f);
            // The crossfade ramp advances once per sample, shared by all channels.
            const auto x = mix.getNextValue();

            for (int k = 0; k < numChannels; ++k)
            {
                auto& s = states[static_cast<size_t> (k)];
                const auto y = (buffer.getSample (k, j) * G) * A;
                // toneState is a one-pole low-pass of y with coefficient 0.012; a tenth of it is
                // added before the first tanh stage.
                s.toneState = (y - s.toneState) * 0.012f + s.toneState;
                // Dividing by tanh(1.12) makes an input of 1 come out as 1 while toneState is 0.
                const auto q = std::tanh ((s.toneState * 0.1f + y) * 1.12f) / firstScale;
                // biasState follows q very slowly and adds a small offset ahead of the second
                // stage.
                s.biasState = (q - s.biasState) * 0.004f + s.biasState;
                const auto w = (std::tanh ((s.biasState * 0.018f + (q + 0.035f)) * 1.35f) - offset) / 1.14f;
                const auto d = dry.getSample (k, j);
                // Linear crossfade: x = 0 gives exactly the dry sample and x = 1 gives the
                // coloured one.
                const auto out = (w - d) * x + d;
                buffer.setSample (k, j, out);
                sum += static_cast<double> (out) * static_cast<double> (out);
            }
        }

        // The low-pass runs after the crossfade, so even a fully dry output passes through it.
        lowPass.process (juce::dsp::ProcessContextReplacing<float> (block));
        reductionDb = largest;

        // Mean square over every sample and channel; the early return keeps the divisor above
        // zero.
        const auto ms = static_cast<float> (sum / static_cast<double> (numSamples * numChannels));
        // One update with the coefficient raised to the block length equals numSamples per-sample
        // steps toward a constant ms.
        const auto k = std::pow (coefficient (0.065f), static_cast<float> (numSamples));
        meanSquare = (meanSquare - ms) * k + ms;
        const auto v = std::sqrt (meanSquare + 1.0e-15f);
        // The 1e-15 floor alone gives about -150 dB, so silence reads the -100 dB clamp.
        levelDb = v > 0.0f ? std::max (std::log10 (v) * 20.0f, -100.0f) : -100.0f;
    }
};
} // namespace

TEST (AudioPathReference, PassesMatchAPlainSampleLoop)
{
    // A fixed seed makes every run repeat the same settings, lengths and signals.
    std::mt19937 random (20261214);
    auto uniform = [&random] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };

    for (int trial = 0; trial < 6; ++trial)
    {
        // Trials alternate stereo and mono, two trials per sample rate.
        const auto numChannels = trial % 2 == 0 ? 2 : 1;
        const auto rate = trial < 2 ? 44100.0 : (trial < 4 ? 48000.0 : 96000.0);
        SCOPED_TRACE (std::to_string (numChannels) + " channels at " + std::to_string (rate));

        OmbrelAudioProcessor processor;
        PlainAudioPath plain;
        prepare (processor, numChannels, rate);
        plain.prepare (rate, numChannels);
        juce::MidiBuffer midi;
        int position = 0;

        for (int b = 0; b < 150; ++b)
        {
            // Blocks 5, 25, 45 and so on draw new settings: limit on half the time, power off a
            // quarter of the time.
            if (b % 20 == 5)
            {
                setParameter (processor, ParameterIDs::gain, uniform (0.0f, 100.0f));
                setParameter (processor, ParameterIDs::peakReduction, uniform (0.0f, 100.0f));
                setParameter (processor, ParameterIDs::limitMode, random() % 2 == 0 ? 1.0f : 0.0f);
                setParameter (processor, ParameterIDs::power, random() % 4 == 0 ? 0.0f : 1.0f);
            }

            // Lengths run from 0 to 699, so empty blocks occur too.
            const auto length = static_cast<int> (random() % 700);
            const auto amplitude = uniform (0.0f, 1.5f);
            juce::AudioBuffer<float> viaProcessor (numChannels, length), viaPlain (numChannels, length);

            for (int i = 0; i < length; ++i)
                for (int channel = 0; channel < numChannels; ++channel)
                {
                    // Each channel gets its own sine frequency plus noise; position keeps the
                    // phase continuous across blocks.
                    const auto s = amplitude * static_cast<float> (std::sin (0.05 * (position + i) * (channel + 1)))
                                   + 0.05f * uniform (-1.0f, 1.0f);
                    viaProcessor.setSample (channel, i, s);
                    viaPlain.setSample (channel, i, s);
                }

            position += length;
            processor.processBlock (viaProcessor, midi);

            // The plain path reads the processor's own stored parameter values after processBlock,
            // so both see identical numbers.
            auto value = [&processor] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
            plain.process (viaPlain, value (ParameterIDs::power), value (ParameterIDs::limitMode) >= 0.5f,
                           value (ParameterIDs::peakReduction), value (ParameterIDs::gain));

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (bitsOf (viaProcessor.getSample (channel, i)), bitsOf (viaPlain.getSample (channel, i)))
                        << "block " << b << ", channel " << channel << ", sample " << i;

            // Empty blocks return before the meters are written, so meters are compared only after
            // blocks that produce new values.
            if (length > 0)
            {
                ASSERT_EQ (processor.gainReductionDb.load(), plain.reductionDb) << "block " << b;
                ASSERT_EQ (processor.outputLevelDb.load(), plain.levelDb) << "block " << b;
            }
        }
    }
}

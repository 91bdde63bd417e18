#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

// The per-sample steps of the leveling model, one small function per step.
//
// Everything here is 32-bit float arithmetic written in the exact order in
// which the sound was tuned: the code is compiled without contraction into
// fused multiply-adds and without fast-math, so each expression below is the
// arithmetic that runs. Every decimal literal is the nearest float to the
// decimal written. Functions that keep state take it by reference; the state
// itself belongs to the processor.
namespace LevelingModel
{
//==============================================================================
// Time constants.

// One-pole coefficient for a time constant in seconds. The rate is converted
// to float before the product; product, quotient and exponential are single
// precision.
inline float onePoleCoefficient (float sampleRate, float seconds) noexcept
{
    return std::exp (-1.0f / (sampleRate * seconds));
}

// One step of a one-pole follower with separate attack and release. Attack is
// used only while the input is strictly above the state; equality releases.
inline void follow (float& state, float input, float attack, float release) noexcept
{
    const auto coefficient = input > state ? attack : release;
    state = (state - input) * coefficient + input;
}

// The one-pole coefficients of the model and of the output meter. They depend
// only on the sample rate.
struct Coefficients
{
    float detectorAttack, detectorRelease;
    float memoryAttack, memoryRelease;
    float fastAttack, fastRelease;
    float mediumAttack, mediumRelease;
    float slowAttack, slowRelease;
    float outputMeter;
};

inline Coefficients makeCoefficients (double sampleRate) noexcept
{
    const auto rate = static_cast<float> (sampleRate);
    const auto c = [rate] (float seconds) { return onePoleCoefficient (rate, seconds); };

    return { c (0.0035f), c (0.018f),
             c (0.45f),   c (6.5f),
             c (0.01f),   c (0.0866f),
             c (0.06f),   c (1.15f),
             c (0.3f),    c (10.0f),
             c (0.065f) };
}

//==============================================================================
// Detector and gain computer.

// Largest absolute sample over the channels at one index, starting from 0.
inline float linkedPeak (const float* const* channels, int numChannels, int index) noexcept
{
    auto peak = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
        peak = std::max (peak, std::abs (channels[channel][index]));

    return peak;
}

// The detector follows the squared peak: a fast power envelope.
inline void detect (float& envelope, float peak, const Coefficients& c) noexcept
{
    follow (envelope, peak * peak, c.detectorAttack, c.detectorRelease);
}

// Envelope level in dB. The tiny offset keeps the root above about 1e-6, so
// the -120 dB floor is reached by silence only.
inline float levelDb (float envelope) noexcept
{
    return juce::Decibels::gainToDecibels (std::sqrt (envelope + 1.0e-12f), -120.0f);
}

// Quadratic knee 8 dB wide around the threshold: 0 below it, the overshoot
// itself above it, continuous in value at both ends.
inline float kneeOutput (float overshoot) noexcept
{
    if (overshoot <= -4.0f)
        return 0.0f;

    if (overshoot >= 4.0f)
        return overshoot;

    return (overshoot + 4.0f) * (overshoot + 4.0f) * 0.0625f;
}

// Reduction asked for by a level, in dB, 0 to 40. The peak-reduction control
// lowers the threshold from +10 dB (at 0) to -50 dB (at 100); at 0.001 or less
// nothing is asked for. The slopes give ratios of about 3:1 and 28.6:1.
inline float targetReduction (float levelDb, float peakReduction, bool limit) noexcept
{
    if (peakReduction > 0.001f)
    {
        const auto threshold = 10.0f - peakReduction * 0.6f;
        const auto slope = limit ? 0.965f : 0.667f;
        return std::min (slope * kneeOutput (levelDb - threshold), 40.0f);
    }

    return 0.0f;
}

//==============================================================================
// Optical memory and the three reduction stages.

// The memory follows the square of the target as a share of 40 dB; returns its
// new value, which steers the medium and slow stages of the same sample.
inline float updateMemory (float& memory, float target, const Coefficients& c) noexcept
{
    const auto share = target / 40.0f;
    follow (memory, share * share, c.memoryAttack, c.memoryRelease);
    return memory;
}

inline void fastStage (float& fast, float target, const Coefficients& c) noexcept
{
    follow (fast, target, c.fastAttack, c.fastRelease);
}

// A heavy recent history (memory near 1) moves reduction into the stages with
// the long releases, which is what makes the release program-dependent.
inline void mediumStage (float& medium, float target, float memory, const Coefficients& c) noexcept
{
    follow (medium, (memory * 0.35f + 0.2f) * target, c.mediumAttack, c.mediumRelease);
}

inline void slowStage (float& slow, float target, float memory, const Coefficients& c) noexcept
{
    follow (slow, ((memory * 0.45f) * memory + 0.05f) * target, c.slowAttack, c.slowRelease);
}

// Weighted sum of the stages, limited to 0..40 dB.
inline float totalReduction (float fast, float medium, float slow) noexcept
{
    return juce::jlimit (0.0f, 40.0f, (medium * 0.42f + fast * 0.72f) + slow * 0.32f);
}

// Linear gain for a reduction in dB: powf (10, -r * 0.05), at least 0.01.
inline float reductionGain (float reductionDb) noexcept
{
    return juce::Decibels::decibelsToGain (-reductionDb);
}

// The detector for one sample index: follow the linked peak and return the
// level in dB.
inline float detectorLevel (float& envelope, float peak, const Coefficients& c) noexcept
{
    detect (envelope, peak, c);
    return levelDb (envelope);
}

// The memory and the three stages of one processor, by reference.
struct ReductionStages
{
    float& opticalMemory;
    float& fastReduction;
    float& mediumReduction;
    float& slowReduction;
};

// From the detector's level to the total reduction in dB for one sample
// index; each step sees the values written by the earlier ones.
inline float reductionForLevel (ReductionStages s, float levelDb, float peakReduction, bool limit,
                                const Coefficients& c) noexcept
{
    const auto target = targetReduction (levelDb, peakReduction, limit);
    const auto memory = updateMemory (s.opticalMemory, target, c);
    fastStage (s.fastReduction, target, c);
    mediumStage (s.mediumReduction, target, memory, c);
    slowStage (s.slowReduction, target, memory, c);
    return totalReduction (s.fastReduction, s.mediumReduction, s.slowReduction);
}

//==============================================================================
// Makeup gain.

// -60 dB at 0, 0 dB at 50, +24 dB at 100: two straight segments in dB, each
// evaluated as multiply, divide, then subtract.
inline float makeupLevelDb (float gain) noexcept
{
    if (gain <= 50.0f)
        return (gain * 60.0f) / 50.0f - 60.0f;

    return ((gain - 50.0f) * 24.0f) / 50.0f;
}

inline float makeupGain (float gain) noexcept
{
    return juce::Decibels::decibelsToGain (makeupLevelDb (gain));
}

//==============================================================================
// Saturation: two tanh stages, each with a slow per-channel state.

// The two tanh values that every sample divides or subtracts by. They come
// from libm at run time: a compiler folding them at build time may round the
// last bit differently from the tanhf that the per-sample stages call.
struct SaturationConstants
{
    float firstStageScale;  // tanhf (1.12): the first stage maps 1 to 1 while its tone state is 0
    float offsetCorrection; // tanhf (0.035 * 1.35): cancels the second stage's operating offset at rest
};

inline SaturationConstants makeSaturationConstants() noexcept
{
    volatile float firstDrive = 1.12f;
    volatile float restingArgument = 0.035f * 1.35f;
    return { std::tanh (static_cast<float> (firstDrive)), std::tanh (static_cast<float> (restingArgument)) };
}

inline float gainedSample (float x, float reductionGain, float makeupGain) noexcept
{
    return (x * reductionGain) * makeupGain;
}

// Fixed per-sample coefficients, not scaled by the rate: the corners move with
// the sample rate (tone about 92 Hz and bias about 31 Hz at 48 kHz).
inline void toneStep (float& toneState, float y) noexcept
{
    toneState = (y - toneState) * 0.012f + toneState;
}

inline float firstStage (float y, float toneState, const SaturationConstants& k) noexcept
{
    return std::tanh ((toneState * 0.1f + y) * 1.12f) / k.firstStageScale;
}

inline void biasStep (float& biasState, float q) noexcept
{
    biasState = (q - biasState) * 0.004f + biasState;
}

// The 0.035 offset makes the stage asymmetric; the slow bias state shifts the
// operating point with the average of the first stage's output.
inline float secondStage (float q, float biasState, const SaturationConstants& k) noexcept
{
    return (std::tanh ((biasState * 0.018f + (q + 0.035f)) * 1.35f) - k.offsetCorrection) / 1.14f;
}

// Gain, tone state and first stage of one channel: returns the first
// stage's output.
inline float firstStageStep (float& toneState, float x, float reductionGain, float makeupGain,
                             const SaturationConstants& k) noexcept
{
    const auto y = gainedSample (x, reductionGain, makeupGain);
    toneStep (toneState, y);
    return firstStage (y, toneState, k);
}

// Bias state and second stage of one channel: returns the wet sample.
inline float secondStageStep (float& biasState, float q, const SaturationConstants& k) noexcept
{
    biasStep (biasState, q);
    return secondStage (q, biasState, k);
}

// The processed sample of one channel; silence with both states at 0 gives
// exactly 0.
inline float wetSample (float& toneState, float& biasState, float x, float reductionGain, float makeupGain,
                        const SaturationConstants& k) noexcept
{
    return secondStageStep (biasState, firstStageStep (toneState, x, reductionGain, makeupGain, k), k);
}

//==============================================================================
// Power crossfade and output meter.

// mix 0 is the dry sample exactly, mix 1 the wet one.
inline float crossfade (float wet, float dry, float mix) noexcept
{
    return (wet - dry) * mix + dry;
}

// One block moves the smoothed mean square as far as numSamples steps of the
// per-sample follower fed with the block's mean square would.
inline void meterStep (float& meanSquare, float blockMeanSquare, float meterCoefficient, int numSamples) noexcept
{
    const auto k = std::pow (meterCoefficient, static_cast<float> (numSamples));
    meanSquare = (meanSquare - blockMeanSquare) * k + blockMeanSquare;
}

inline float outputLevelDb (float meanSquare) noexcept
{
    return juce::Decibels::gainToDecibels (std::sqrt (meanSquare + 1.0e-15f));
}

//==============================================================================
// A pure function of one float, remembered for the last argument: a makeup
// gain outside its ramp, or a reduction that holds still, costs no powf. The
// result is the same value the call would give, for functions that give the
// same result for +0 and -0 (which compare equal); NaN never matches.
struct LastCall
{
    float argument = std::numeric_limits<float>::quiet_NaN();
    float result = 0.0f;

    template <typename Function>
    float operator() (float x, Function&& function) noexcept
    {
        if (! (x == argument))
        {
            argument = x;
            result = function (x);
        }

        return result;
    }
};
} // namespace LevelingModel

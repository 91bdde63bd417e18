// The per-sample steps of the leveling model, each on its own.

#include "LevelingModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace LevelingModel;

TEST (LevelingModel, CoefficientsFollowTheirTimeConstants)
{
    struct Row
    {
        const char* name;
        float Coefficients::*member;
        double seconds;
    };

    const Row rows[] = {
        { "detector attack", &Coefficients::detectorAttack, 0.0035 }, { "detector release", &Coefficients::detectorRelease, 0.018 },
        { "memory attack", &Coefficients::memoryAttack, 0.45 },       { "memory release", &Coefficients::memoryRelease, 6.5 },
        { "fast attack", &Coefficients::fastAttack, 0.01 },           { "fast release", &Coefficients::fastRelease, 0.0866 },
        { "medium attack", &Coefficients::mediumAttack, 0.06 },       { "medium release", &Coefficients::mediumRelease, 1.15 },
        { "slow attack", &Coefficients::slowAttack, 0.3 },            { "slow release", &Coefficients::slowRelease, 10.0 },
        { "output meter", &Coefficients::outputMeter, 0.065 },
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto c = makeCoefficients (rate);

        for (const auto& row : rows)
            EXPECT_NEAR (c.*row.member, std::exp (-1.0 / (rate * row.seconds)), 2.0e-7) << row.name << " at " << rate;
    }
}

TEST (LevelingModel, FollowerAttacksOnlyWhenTheInputIsAbove)
{
    auto state = 1.0f;
    follow (state, 2.0f, 0.5f, 0.9f);
    EXPECT_EQ (state, 1.5f);

    follow (state, 1.5f, 0.0f, 0.25f); // equal input releases (and stays put)
    EXPECT_EQ (state, 1.5f);

    follow (state, 0.5f, 0.5f, 0.75f);
    EXPECT_EQ (state, 1.25f);
}

TEST (LevelingModel, KneeAndSlopes)
{
    // Knee output against the overshoot over the threshold.
    const std::vector<std::pair<float, float>> knee = {
        { -10.0f, 0.0f }, { -4.0f, 0.0f }, { -2.0f, 0.25f }, { 0.0f, 1.0f }, { 2.0f, 2.25f }, { 4.0f, 4.0f }, { 10.0f, 10.0f },
    };

    for (const auto& [overshoot, expected] : knee)
        EXPECT_EQ (kneeOutput (overshoot), expected) << "overshoot " << overshoot;

    // Target reduction at a level of threshold + overshoot. At peak reduction 35
    // the threshold is -11 dB; at 100 it is -50 dB.
    struct Row
    {
        float peakReduction, level;
        bool limit;
        float expected;
    };

    const Row rows[] = {
        { 35.0f, -11.0f, false, 0.667f },  { 35.0f, -11.0f, true, 0.965f },
        { 35.0f, -7.0f, false, 2.668f },   { 35.0f, -7.0f, true, 3.86f },
        { 35.0f, -1.0f, false, 6.67f },    { 35.0f, -1.0f, true, 9.65f },
        { 35.0f, -15.0f, true, 0.0f },     { 35.0f, -40.0f, false, 0.0f },
        { 100.0f, 0.0f, false, 33.35f },   { 100.0f, 0.0f, true, 40.0f },
        { 0.0f, 0.0f, true, 0.0f },        { 0.001f, 0.0f, true, 0.0f },
        { 0.0011f, 4.0f, true, 0.0f },     { 0.0011f, 20.0f, true, 9.6506f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (targetReduction (row.level, row.peakReduction, row.limit), row.expected, 2.0e-4)
            << "pr " << row.peakReduction << ", level " << row.level << (row.limit ? ", limit" : ", compress");

    // The 40 dB ceiling: from a knee output of about 41.45 dB in limit mode
    // and about 59.97 dB in compress mode (threshold -50 dB at pr 100).
    EXPECT_LT (targetReduction (-50.0f + 41.4f, 100.0f, true), 40.0f);
    EXPECT_EQ (targetReduction (-50.0f + 41.5f, 100.0f, true), 40.0f);
    EXPECT_LT (targetReduction (-50.0f + 59.9f, 100.0f, false), 40.0f);
    EXPECT_EQ (targetReduction (-50.0f + 60.0f, 100.0f, false), 40.0f);
}

TEST (LevelingModel, DetectorLevelAndReductionGain)
{
    EXPECT_NEAR (levelDb (0.0f), -120.0f, 1.0e-3f);
    EXPECT_NEAR (levelDb (1.0f), 0.0f, 1.0e-5f);
    EXPECT_NEAR (levelDb (0.01f), -20.0f, 1.0e-4f);

    EXPECT_EQ (reductionGain (0.0f), 1.0f);
    EXPECT_NEAR (reductionGain (20.0f), 0.1f, 1.0e-7f);
    EXPECT_NEAR (reductionGain (40.0f), 0.01f, 1.0e-8f);

    EXPECT_EQ (totalReduction (60.0f, 60.0f, 60.0f), 40.0f);
    EXPECT_EQ (totalReduction (0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_NEAR (totalReduction (10.0f, 5.0f, 2.5f), 10.0f * 0.72f + 5.0f * 0.42f + 2.5f * 0.32f, 1.0e-5f);

    const float left[] = { 0.25f, -0.5f };
    const float right[] = { -0.75f, 0.125f };
    const float* channels[] = { left, right };
    EXPECT_EQ (linkedPeak (channels, 2, 0), 0.75f);
    EXPECT_EQ (linkedPeak (channels, 2, 1), 0.5f);
    EXPECT_EQ (linkedPeak (channels, 1, 1), 0.5f);
}

TEST (LevelingModel, MakeupCurve)
{
    struct Row
    {
        float gain, levelDb, linear;
    };

    const Row rows[] = {
        { 0.0f, -60.0f, 0.001f }, { 25.0f, -30.0f, 0.0316228f }, { 50.0f, 0.0f, 1.0f },
        { 75.0f, 12.0f, 3.98107f }, { 100.0f, 24.0f, 15.8489f },
    };

    for (const auto& row : rows)
    {
        EXPECT_NEAR (makeupLevelDb (row.gain), row.levelDb, 1.0e-5f) << row.gain;
        EXPECT_NEAR (makeupGain (row.gain), row.linear, row.linear * 1.0e-5f) << row.gain;
    }

    // Both segments meet at exactly 0 dB.
    EXPECT_EQ (makeupLevelDb (50.0f), 0.0f);
    EXPECT_EQ (makeupGain (50.0f), 1.0f);
    EXPECT_GT (makeupLevelDb (50.01f), 0.0f);
    EXPECT_LT (makeupLevelDb (49.99f), 0.0f);
}

TEST (LevelingModel, SteadyStateTotalsUnderAConstantTarget)
{
    // Held long enough, memory -> (h/40)^2, fast -> h, medium -> h (0.2 + 0.35 m),
    // slow -> h (0.05 + 0.45 m^2): about 8.30 dB for h = 10, 17.3 dB for
    // h = 20, and the 40 dB ceiling for h = 40 (44.4 before it).
    struct Row
    {
        float target, total, tolerance;
    };

    const auto c = makeCoefficients (48000.0);

    for (const auto row : { Row { 10.0f, 8.30f, 0.01f }, Row { 20.0f, 17.3f, 0.05f }, Row { 40.0f, 40.0f, 0.0f } })
    {
        float memory = 0.0f, fast = 0.0f, medium = 0.0f, slow = 0.0f;

        for (int i = 0; i < 48000 * 60; ++i)
        {
            const auto m = updateMemory (memory, row.target, c);
            fastStage (fast, row.target, c);
            mediumStage (medium, row.target, m, c);
            slowStage (slow, row.target, m, c);
        }

        // A float follower stalls once its step is below half a unit in the
        // last place, within ulp / (2 (1 - c)) of its input: about 1e-4 of h
        // for the fast stage and 1e-3 of h for the slow one.
        const auto share = row.target / 40.0f;
        EXPECT_NEAR (memory, share * share, 1.0e-3f);
        EXPECT_NEAR (fast, row.target, row.target * 1.0e-4f);
        EXPECT_NEAR (medium, row.target * (0.2f + 0.35f * memory), row.target * 2.0e-4f);
        EXPECT_NEAR (slow, row.target * (0.05f + 0.45f * memory * memory), row.target * 1.0e-3f);
        EXPECT_NEAR (totalReduction (fast, medium, slow), row.total, row.tolerance) << "h = " << row.target;

        if (row.target == 40.0f)
            EXPECT_NEAR ((medium * 0.42f + fast * 0.72f) + slow * 0.32f, 44.4f, 0.05f);
    }
}

TEST (LevelingModel, ReductionStepReleasesWithoutPeakReduction)
{
    const auto c = makeCoefficients (48000.0);
    float envelope = 0.0f, memory = 0.0f, fast = 0.0f, medium = 0.0f, slow = 0.0f;
    const ReductionStages stages { memory, fast, medium, slow };
    auto reductionStep = [&] (float peak, float peakReduction)
    { return reductionForLevel (stages, detectorLevel (envelope, peak, c), peakReduction, true, c); };

    float r = 0.0f;
    for (int i = 0; i < 48000; ++i)
        r = reductionStep (1.0f, 100.0f);
    EXPECT_GT (r, 30.0f);

    // At peak reduction 0 nothing is asked for, however loud: every stage
    // releases and the total decays.
    const auto before = r;
    for (int i = 0; i < 48000; ++i)
        r = reductionStep (1.0f, 0.0f);
    EXPECT_LT (r, before);
    EXPECT_LT (fast, 0.01f);
    EXPECT_GT (slow, 0.0f);
}

TEST (LevelingModel, SaturationMapsSilenceToSilence)
{
    const auto k = makeSaturationConstants();
    auto tone = 0.0f, bias = 0.0f;

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (wetSample (tone, bias, 0.0f, 1.0f, 1.0f, k), 0.0f);

    EXPECT_EQ (tone, 0.0f);
    EXPECT_EQ (bias, 0.0f);
    EXPECT_EQ (firstStage (1.0f, 0.0f, k), 1.0f); // the first stage maps 1 to 1 at rest
}

TEST (LevelingModel, SaturationColouring)
{
    const auto k = makeSaturationConstants();

    // Small signals come out about 4.3 dB louder once the states settle; a
    // full-scale sine peaks at about 0.80.
    auto settledRms = [&k] (float amplitude, float* peak)
    {
        auto tone = 0.0f, bias = 0.0f;
        auto sum = 0.0;
        *peak = 0.0f;

        for (int i = 0; i < 96000; ++i)
        {
            const auto x = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));
            const auto w = wetSample (tone, bias, x, 1.0f, 1.0f, k);

            if (i >= 48000)
            {
                sum += (double) w * w;
                *peak = std::max (*peak, std::abs (w));
            }
        }

        return std::sqrt (sum / 48000.0);
    };

    float peak = 0.0f;
    const auto small = settledRms (0.01f, &peak);
    EXPECT_NEAR (20.0 * std::log10 (small / (0.01 / std::sqrt (2.0))), 4.3, 0.1);

    settledRms (1.0f, &peak);
    EXPECT_NEAR (peak, 0.80f, 0.01f);

    // A very large gained sample stays inside the stage's range.
    auto tone = 0.0f, bias = 0.0f;
    EXPECT_NEAR (firstStage (1000.0f, 0.0f, k), 1.24f, 0.01f);
    for (const auto x : { 1000.0f, -1000.0f, 1.0e30f, -1.0e30f })
    {
        const auto w = wetSample (tone, bias, x, 1.0f, 1.0f, k);
        EXPECT_GE (w, -0.93f);
        EXPECT_LE (w, 0.85f);
    }
}

TEST (LevelingModel, SaturationConstantsAreLibmTanh)
{
    // Evaluated through volatile arguments so the library, not the compiler,
    // supplies them, exactly as for the per-sample calls.
    volatile float drive = 1.12f;
    volatile float rest = 0.035f * 1.35f;
    const auto k = makeSaturationConstants();

    EXPECT_EQ (k.firstStageScale, std::tanh (static_cast<float> (drive)));
    EXPECT_EQ (k.offsetCorrection, std::tanh (static_cast<float> (rest)));
    EXPECT_EQ (0.035f * 1.35f, 0.047250003f);
}

/*
 * Tests PilotLamp, a component that reads the processor's gainReductionDb and power parameter and,
 * on each advance call, eases a brightness value toward a target, then draws the lit picture over
 * the unlit one at that brightness. Most tests call advance by hand with a seeded juce::Random, so
 * brightness and flicker can be predicted exactly. One test instead leaves the calls to the
 * framework's message loop. The expected numbers follow the easing rule the tests pin down: each
 * tick closes 13% of the gap to the target. The target is 0.58 when idle, up to 0.88 at 12 dB of
 * reduction, and 0.02 when the power is off.
 */
#include "ParameterIDs.h"
#include "PilotLamp.h"
#include "support/AllocationCounter.h"
#include "unit/EditorTestHelpers.h"

#include <gtest/gtest.h>

using namespace EditorTestHelpers;

namespace
{
// Builds a square, fully opaque image of one colour, 64 pixels a side unless a size is given.
juce::Image solid (juce::Colour colour, int size = 64)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    image.clear (image.getBounds(), colour);
    return image;
}

class PilotLampTest : public ::testing::Test
{
protected:
    // Every tick draws from the fixture's one generator, so the flicker values come from a single,
    // ordered sequence.
    void ticks (int count)
    {
        for (int i = 0; i < count; ++i)
            lamp.advance (random);
    }

    OmbrelAudioProcessor processor;
    // Black unlit and white lit stand-ins: a pixel's grey level then shows the
    // lit picture's opacity directly.
    PilotLamp lamp { processor, solid (juce::Colours::black), solid (juce::Colours::white) };
    // Seed 99 is repeated for the reference generator in the flicker test, so both generators
    // yield the same numbers.
    juce::Random random { 99 };
};
} // namespace

TEST_F (PilotLampTest, FirstTickEasesFromDarkTowardsTheIdleBrightness)
{
    EXPECT_EQ (lamp.getBrightness(), 0.0f);
    ticks (1);
    // Starting from 0, one step of 13% toward the idle 0.58 gives 0.58 * 0.13 = 0.0754.
    EXPECT_FLOAT_EQ (lamp.getBrightness(), 0.58f * 0.13f);
}

TEST_F (PilotLampTest, GainReductionRaisesTheTargetUpTo12dB)
{
    struct Case
    {
        float gainReductionDb, target;
    };

    // The target rises by 0.025 per dB: 6 dB gives 0.58 + 0.15 = 0.73. Values above 12 dB or below
    // 0 are held at the ends, and 40 dB still gives 0.88.
    for (const auto& c : { Case { 0.0f, 0.58f }, Case { 6.0f, 0.73f }, Case { 12.0f, 0.88f },
                           Case { 40.0f, 0.88f }, Case { -5.0f, 0.58f } })
    {
        SCOPED_TRACE (c.gainReductionDb);
        processor.gainReductionDb = c.gainReductionDb;
        // A new lamp for each case starts at 0, so its first tick equals target * 0.13. Empty
        // images are enough because nothing is drawn.
        PilotLamp fresh (processor, {}, {});
        fresh.advance (random);
        EXPECT_NEAR (fresh.getBrightness(), c.target * 0.13f, 1e-6f);
    }
}

TEST_F (PilotLampTest, PowerOffSettlesAtTwoPercentWhateverTheReduction)
{
    processor.gainReductionDb = 40.0f;
    ticks (30);
    setParameter (processor, ParameterIDs::power, 0.0f);

    for (int i = 0; i < 100; ++i)
    {
        const auto before = lamp.getBrightness();
        ticks (1);
        // Each tick closes 13% of the gap to 0.02, and the 40 dB reduction no longer raises that
        // target.
        ASSERT_FLOAT_EQ (lamp.getBrightness(), before + (0.02f - before) * 0.13f);
    }

    // After 100 ticks the gap has shrunk by 0.87^100, about a millionth of where it began.
    EXPECT_NEAR (lamp.getBrightness(), 0.02f, 1e-4f);
}

TEST_F (PilotLampTest, ANonNumberReductionCountsAsNone)
{
    processor.gainReductionDb = std::numeric_limits<float>::quiet_NaN();
    ticks (1);
    EXPECT_FLOAT_EQ (lamp.getBrightness(), 0.58f * 0.13f);
}

TEST_F (PilotLampTest, FlickerRefreshesEveryFourthTickWithinItsReach)
{
    juce::Random reference { 99 };
    auto expectedFlicker = 0.0f;

    for (int i = 1; i <= 200; ++i)
    {
        ticks (1);

        // A new flicker in the range -1 to 1 is drawn only on every fourth tick and held in
        // between; the reference generator makes the same draws.
        if (i % 4 == 0)
            expectedFlicker = reference.nextFloat() * 2.0f - 1.0f;

        ASSERT_EQ (lamp.getFlicker(), expectedFlicker) << "tick " << i;

        // By tick 60 the easing has settled, so the brightness stays within 0.035 of 0.58 whatever
        // the flicker adds.
        if (i > 60)
        {
            ASSERT_GE (lamp.getBrightness(), 0.58f - 0.035f);
            ASSERT_LE (lamp.getBrightness(), 0.58f + 0.035f);
        }
    }

    // The two generators landing on the same next number shows the lamp drew exactly one value per
    // refresh and nothing else.
    EXPECT_EQ (random.nextInt(), reference.nextInt());
}

TEST_F (PilotLampTest, ATickAllocatesNothing)
{
    AllocationCounter::Scope scope;
    ticks (20);
    EXPECT_EQ (scope.allocations(), 0u);
}

TEST_F (PilotLampTest, DrawsTheLitPictureAtTheBrightnessOverTheUnlitOne)
{
    lamp.setBounds (0, 0, 82, 82);

    // With a white lit picture over a black unlit one, the red channel equals 255 times the lit
    // layer's opacity.
    const auto greyAtCentre = [&] { return (int) renderComponent (lamp).getPixelAt (41, 41).getRed(); };

    // Before the first tick: the unlit picture only.
    EXPECT_EQ (greyAtCentre(), 0);

    processor.gainReductionDb = 12.0f;
    ticks (1);
    EXPECT_NEAR (greyAtCentre(), 255.0f * lamp.getBrightness(), 1.5f);

    ticks (80);
    EXPECT_NEAR (greyAtCentre(), 255.0f * lamp.getBrightness(), 1.5f);
    EXPECT_GT (greyAtCentre(), 200);

    setParameter (processor, ParameterIDs::power, 0.0f);
    ticks (200);
    // The power-off target of 0.02 gives 255 * 0.02, about 5.
    EXPECT_NEAR (greyAtCentre(), 5, 1);
}

TEST (PilotLampDrawing, AMissingPictureLeavesOnlyItsOwnLayerOut)
{
    OmbrelAudioProcessor processor;
    juce::Random random { 5 };

    PilotLamp noLitPicture (processor, solid (juce::Colours::black), {});
    PilotLamp noUnlitPicture (processor, {}, solid (juce::Colours::white));

    for (auto* lamp : { &noLitPicture, &noUnlitPicture })
    {
        lamp->setBounds (0, 0, 41, 41);

        for (int i = 0; i < 50; ++i)
            lamp->advance (random);
    }

    const auto unlitOnly = renderComponent (noLitPicture).getPixelAt (20, 20);
    EXPECT_EQ (unlitOnly.getAlpha(), 255);
    EXPECT_EQ (unlitOnly.getRed(), 0);

    const auto litOnly = renderComponent (noUnlitPicture).getPixelAt (20, 20);
    // With no unlit layer under it, the lit layer's coverage shows as the pixel's alpha.
    EXPECT_NEAR (litOnly.getAlpha(), 255.0f * noUnlitPicture.getBrightness(), 1.5f);

    PilotLamp neither (processor, {}, {});
    neither.setBounds (0, 0, 41, 41);
    // With neither picture, nothing is painted and the pixel stays transparent.
    EXPECT_EQ (renderComponent (neither).getPixelAt (20, 20).getAlpha(), 0);
}

TEST (PilotLampDrawing, StretchesBothPicturesOverTheWholeBox)
{
    OmbrelAudioProcessor processor;

    // Left half red, right half blue: a wide box keeps the halves halves.
    juce::Image halves (juce::Image::ARGB, 100, 100, true);
    halves.clear ({ 0, 0, 50, 100 }, juce::Colours::red);
    halves.clear ({ 50, 0, 50, 100 }, juce::Colours::blue);

    PilotLamp lamp (processor, halves, {});
    lamp.setBounds (0, 0, 200, 40);
    const auto image = renderComponent (lamp);

    // If the picture were stretched over the box, the box's x = 100 would fall on the image's
    // border at column 50; the test samples points near the corners of each half.
    EXPECT_EQ (image.getPixelAt (5, 2), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (95, 37), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (105, 2), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (195, 37), juce::Colours::blue);
}

TEST (PilotLampTimer, TheFrameworkTimerDrivesTheLamp)
{
    OmbrelAudioProcessor processor;
    PilotLamp lamp (processor, {}, {});

    // This test makes no advance calls, so the condition can only become true if something in the
    // message loop drives the lamp.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return lamp.getBrightness() > 0.3f && lamp.getFlicker() != 0.0f; }));
}

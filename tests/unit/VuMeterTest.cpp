/*
 * Tests the VU meter's model and its drawing. Model tests build the meter on a processor, set the
 * processor's gainReductionDb and outputLevelDb and the meterMode and power parameters, then call
 * advance with the meter's last tick count plus a chosen span and a seeded Random, and read back
 * needle position and velocity, peak hold, flicker and glow. Drawing tests paint the static
 * paintDisplay into an image of the editor's largest display size and sample pixels at positions
 * worked out from the same fractions of the panel. One test lets the framework's timer drive the
 * meter through the message loop.
 */
#include "ParameterIDs.h"
#include "VuMeter.h"
#include "support/AllocationCounter.h"
#include "unit/EditorTestHelpers.h"

#include <gtest/gtest.h>

using namespace EditorTestHelpers;

namespace
{
juce::int64 ticksForSeconds (double seconds)
{
    // Rounds to the nearest tick, so a span can come out a little longer or shorter than asked.
    return (juce::int64) (seconds * (double) juce::Time::getHighResolutionTicksPerSecond() + 0.5);
}

// The elapsed time exactly as the meter derives it from a tick difference.
float secondsFromTicks (juce::int64 ticks)
{
    // Converting the rounded ticks back gives the exact dt the meter works with, so expectations
    // match to float precision.
    return (float) ((double) ticks / (double) juce::Time::getHighResolutionTicksPerSecond());
}

class VuMeterModelTest : public ::testing::Test
{
protected:
    // Advances the meter's clock by the given time and ticks once.
    void tick (double seconds = 0.016)
    {
        // Measured from the meter's last tick, so each tick lasts exactly the given time however
        // long the test really takes.
        meter.advance (meter.getLastTicks() + ticksForSeconds (seconds), random);
    }

    void ticks (int count, double seconds = 0.016)
    {
        for (int i = 0; i < count; ++i)
            tick (seconds);
    }

    OmbrelAudioProcessor processor;
    VuMeter meter { processor };
    // Seed 1234 is repeated in the flicker test to predict the meter's draws.
    juce::Random random { 1234 };
};
} // namespace

TEST_F (VuMeterModelTest, StartsInGainReductionModeAtRestWithTheGlowPartlyUp)
{
    EXPECT_EQ (meter.getMeterMode(), 1);
    EXPECT_EQ (meter.getDisplayPosition(), 0.0f);
    EXPECT_EQ (meter.getPeakHold(), 0.0f);
    // 0.75 is the glow before any tick, between the unpowered 0.08 and the powered 0.82 used
    // below.
    EXPECT_EQ (meter.getGlow(), 0.75f);
    EXPECT_EQ (meter.getFlicker(), 0.0f);

    const auto now = juce::Time::getHighResolutionTicks();
    EXPECT_LE (meter.getLastTicks(), now);
    EXPECT_GT (meter.getLastTicks(), now - ticksForSeconds (60.0));
}

TEST_F (VuMeterModelTest, FirstTickFromRestMovesThePositionWithTheNewVelocity)
{
    processor.gainReductionDb = 20.0f; // full scale in mode 1
    const auto elapsed = ticksForSeconds (0.016);
    meter.advance (meter.getLastTicks() + elapsed, random);

    const auto dt = secondsFromTicks (elapsed);
    // These expectations imply velocity += ((target - position) × 324 - velocity × 29.88) × dt;
    // from rest with target 1 that is 324 × dt, about 5.18 for 16 ms.
    EXPECT_FLOAT_EQ (meter.getNeedleVelocity(), 324.0f * dt);
    // Semi-implicit: the position moves in the very first tick.
    EXPECT_FLOAT_EQ (meter.getNeedlePosition(), 324.0f * dt * dt);
    // Position is then velocity × dt, about 5.18 × 0.016 ≈ 0.083.
    EXPECT_GT (meter.getNeedlePosition(), 0.08f);
    EXPECT_EQ (meter.getDisplayPosition(), meter.getNeedlePosition());
}

TEST_F (VuMeterModelTest, ElapsedTimeIsClampedBetweenOneAndFiftyMilliseconds)
{
    processor.gainReductionDb = 20.0f;

    tick (0.2);
    // 0.2 s is cut to 0.05: velocity 324 × 0.05 = 16.2 and position 16.2 × 0.05 = 0.81.
    EXPECT_NEAR (meter.getNeedleVelocity(), 16.2f, 1e-5f);
    EXPECT_NEAR (meter.getNeedlePosition(), 0.81f, 1e-6f);

    VuMeter other (processor);
    other.advance (other.getLastTicks() + ticksForSeconds (0.0002), random);
    // 0.2 ms is raised to 1 ms: velocity 0.324, position 0.000324.
    EXPECT_NEAR (other.getNeedleVelocity(), 0.324f, 1e-7f);
    EXPECT_NEAR (other.getNeedlePosition(), 0.000324f, 1e-9f);

    // A clock that went backwards counts as the shortest step, too.
    VuMeter third (processor);
    third.advance (third.getLastTicks() - ticksForSeconds (1.0), random);
    EXPECT_NEAR (third.getNeedlePosition(), 0.000324f, 1e-9f);
}

TEST_F (VuMeterModelTest, EachModeMapsItsMeterValueOntoTheScale)
{
    // After one 50 ms step from rest the position is 0.81 of the target, so
    // it shows the target the mode mapped the value to.
    struct Case
    {
        const char* name;
        // target is the fraction of the scale the mode should map the value to.
        float mode, gainReductionDb, outputLevelDb, target;
    };

    // Gain reduction spans 0 to 20 dB. The output modes span 23 dB, +10 as (dBFS + 32) / 23 and +4
    // as (dBFS + 38) / 23; for example -9 dBFS in +10 gives 23 / 23 = 1.
    const Case cases[] = {
        { "GR 10 dB", 1.0f, 10.0f, -100.0f, 0.5f },
        { "GR 30 dB pins full scale", 1.0f, 30.0f, -100.0f, 1.0f },
        { "GR ignores the output level", 1.0f, 0.0f, 0.0f, 0.0f },
        { "Output +10 at -12 dBFS reads 0 VU", 0.0f, 40.0f, -12.0f, 20.0f / 23.0f },
        { "Output +4 at -18 dBFS reads 0 VU", 2.0f, 40.0f, -18.0f, 20.0f / 23.0f },
        { "Output +10 full scale at -9 dBFS", 0.0f, 0.0f, -9.0f, 1.0f },
        { "Output +4 left end at -38 dBFS", 2.0f, 0.0f, -38.0f, 0.0f },
        { "floor of -100 dBFS", 0.0f, 0.0f, -100.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before building the meter, so the first advance already reads this mode.
        setParameter (processor, ParameterIDs::meterMode, c.mode);
        processor.gainReductionDb = c.gainReductionDb;
        processor.outputLevelDb = c.outputLevelDb;

        VuMeter fresh (processor);
        fresh.advance (fresh.getLastTicks() + ticksForSeconds (0.05), random);
        EXPECT_EQ (fresh.getMeterMode(), (int) c.mode);
        // One 50 ms step from rest moves the needle 0.81 of the target, as worked out in the test
        // above.
        EXPECT_NEAR (fresh.getNeedlePosition(), c.target * 0.81f, 1e-5f);
    }
}

TEST_F (VuMeterModelTest, ANonNumberMeterValueDoesNotStickInTheModel)
{
    processor.gainReductionDb = 10.0f;
    // 60 ticks settle the needle near 0.5 before the NaN arrives.
    ticks (60);

    processor.gainReductionDb = std::numeric_limits<float>::quiet_NaN();
    ticks (5);
    EXPECT_TRUE (std::isfinite (meter.getNeedlePosition()));
    EXPECT_TRUE (std::isfinite (meter.getPeakHold()));

    processor.gainReductionDb = 10.0f;
    ticks (120);
    // After the NaN the needle still returns to 10 dB, half the scale.
    EXPECT_NEAR (meter.getDisplayPosition(), 0.5f, 1e-3f);

    // Infinities are simply beyond the scale.
    processor.gainReductionDb = std::numeric_limits<float>::infinity();
    tick (0.05);
    // Infinite reduction pushes the needle up rather than being treated like NaN.
    EXPECT_GT (meter.getNeedleVelocity(), 0.0f);
}

TEST_F (VuMeterModelTest, NeedleReboundsOffBothStopsWithSixteenPercentOfItsSpeed)
{
    // Drive hard against full scale, then back down against zero; at every
    // tick that would have carried the needle past a stop it sits on the
    // stop moving back at -0.16 of the speed it arrived with.
    int hits[2] = {};

    // 40 dB is past full scale, so the needle is driven hard into the top stop; then 0 sends it
    // back to the bottom.
    for (const auto level : { 40.0f, 0.0f })
    {
        processor.gainReductionDb = level;
        const auto target = level > 0.0f ? 1.0f : 0.0f;

        for (int i = 0; i < 200; ++i)
        {
            const auto p = meter.getNeedlePosition();
            const auto v = meter.getNeedleVelocity();
            const auto dt = secondsFromTicks (ticksForSeconds (0.016));
            // Repeats the meter's step to predict the velocity before any stop is applied and
            // where the needle would go.
            const auto arriving = v + ((target - p) * 324.0f - v * 29.88f) * dt;
            const auto unclamped = p + arriving * dt;

            tick();

            ASSERT_GE (meter.getNeedlePosition(), 0.0f);
            ASSERT_LE (meter.getNeedlePosition(), 1.0f);

            if (unclamped > 1.0f || unclamped < 0.0f)
            {
                // On crossing a stop the needle sits on it and rebounds with -0.16 of the speed it
                // arrived with.
                EXPECT_EQ (meter.getNeedlePosition(), unclamped > 1.0f ? 1.0f : 0.0f);
                EXPECT_FLOAT_EQ (meter.getNeedleVelocity(), arriving * -0.16f);
                ++hits[unclamped > 1.0f ? 1 : 0];
            }
        }
    }

    // The spring overshoots slightly, so both stops are struck.
    EXPECT_GT (hits[0], 0);
    EXPECT_GT (hits[1], 0);
}

TEST_F (VuMeterModelTest, PeakHoldsFor54TicksThenFallsToTheNeedle)
{
    processor.gainReductionDb = 40.0f;

    // Drives the needle until it first reaches full scale, where the hold starts.
    for (int i = 0; i < 400 && meter.getDisplayPosition() < 1.0f; ++i)
        tick();

    ASSERT_EQ (meter.getDisplayPosition(), 1.0f);
    EXPECT_EQ (meter.getPeakHold(), 1.0f);
    // A fresh hold counts down 54 ticks.
    EXPECT_EQ (meter.getPeakHoldTicks(), 54);

    processor.gainReductionDb = 0.0f;

    for (int i = 1; i <= 54; ++i)
    {
        tick();
        ASSERT_EQ (meter.getPeakHold(), 1.0f) << "tick " << i;
        ASSERT_LT (meter.getDisplayPosition(), 1.0f);
    }

    auto expected = 1.0f;

    // After the hold the peak falls 0.0045 a tick but never below the displayed needle; the loop
    // stops once the next fall would meet it.
    while (expected - 0.0045f > meter.getDisplayPosition())
    {
        tick();
        expected = juce::jmax (expected - 0.0045f, meter.getDisplayPosition());
        ASSERT_EQ (meter.getPeakHold(), expected);
    }

    // Never below the needle: once caught, the peak rides with it.
    for (int i = 0; i < 30; ++i)
    {
        tick();
        ASSERT_GE (meter.getPeakHold(), meter.getDisplayPosition());
        // Once it has met the needle the peak stays at or less than one fall step above it.
        ASSERT_LT (meter.getPeakHold() - meter.getDisplayPosition(), 0.0045f);
    }
}

TEST_F (VuMeterModelTest, ANeedleLevelEqualToThePeakRearmsTheHold)
{
    // At rest with nothing to show, position and peak are both 0.
    processor.gainReductionDb = 0.0f;
    tick();
    EXPECT_EQ (meter.getDisplayPosition(), 0.0f);
    // A needle equal to the peak, even at 0, restarts the 54-tick count.
    EXPECT_EQ (meter.getPeakHoldTicks(), 54);
}

TEST_F (VuMeterModelTest, FlickerRefreshesEverySixthTickFromTheGivenGenerator)
{
    juce::Random reference { 1234 };
    auto expectedFlicker = 0.0f;

    for (int i = 1; i <= 24; ++i)
    {
        tick();

        if (i % 6 == 0)
            expectedFlicker = reference.nextFloat() * 2.0f - 1.0f;

        ASSERT_EQ (meter.getFlicker(), expectedFlicker) << "tick " << i;
    }

    // No other draw from the generator.
    EXPECT_EQ (random.nextInt(), reference.nextInt());
}

TEST_F (VuMeterModelTest, GlowEasesTowardsThePowerState)
{
    tick();
    // Glow moves 9% of the way to 0.82 when powered: 0.75 + 0.07 × 0.09 = 0.7563.
    EXPECT_FLOAT_EQ (meter.getGlow(), 0.75f + (0.82f - 0.75f) * 0.09f);

    VuMeter unpowered (processor);
    // Power goes off after construction but before this meter's first tick, and glow heads for
    // 0.08 instead.
    setParameter (processor, ParameterIDs::power, 0.0f);
    unpowered.advance (unpowered.getLastTicks() + ticksForSeconds (0.016), random);
    EXPECT_FLOAT_EQ (unpowered.getGlow(), 0.75f + (0.08f - 0.75f) * 0.09f);

    for (int i = 0; i < 300; ++i)
        unpowered.advance (unpowered.getLastTicks() + ticksForSeconds (0.016), random);

    // After 300 ticks the gap of 0.67 has shrunk by 0.91 to the power 300, far below 1e-5.
    EXPECT_NEAR (unpowered.getGlow(), 0.08f, 1e-5f);

    // Powered, it settles within the flicker's reach of 0.82.
    setParameter (processor, ParameterIDs::power, 1.0f);
    ticks (100);

    for (int i = 0; i < 300; ++i)
    {
        tick();
        // The test allows the flicker to move the glow by up to 0.045 either side of 0.82.
        ASSERT_GE (meter.getGlow(), 0.82f - 0.045f);
        ASSERT_LE (meter.getGlow(), 0.82f + 0.045f);
    }
}

TEST_F (VuMeterModelTest, ATickAllocatesNothing)
{
    processor.gainReductionDb = 12.0f;
    // The first tick runs outside the counting scope, so only later ticks must allocate nothing.
    tick();

    AllocationCounter::Scope scope;
    ticks (20);
    EXPECT_EQ (scope.allocations(), 0u);
}

TEST (VuMeterTimer, TheFrameworkTimerDrivesTheModel)
{
    OmbrelAudioProcessor processor;
    processor.gainReductionDb = 20.0f;
    VuMeter meter (processor);

    // Flicker only changes on every sixth tick, so a nonzero flicker shows the timer has ticked at
    // least six times.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return meter.getDisplayPosition() > 0.5f && meter.getFlicker() != 0.0f; }));
    EXPECT_NE (meter.getGlow(), 0.75f);
}

//==============================================================================
namespace
{
// A rendering of the display at the editor's largest size, where the worked
// geometry gives: panel b = 369 by d = 192, bar from x0 = 24.80 over
// P = 328.41, bar top 85.14, height 48, segments 9.83 wide every 11.80.
constexpr int displayWidth = 378;
constexpr int displayHeight = 201;
// 4.5 px inset and 5.5% of the panel width: 4.5 + 20.295 = 24.795.
constexpr float x0 = 4.5f + 0.055f * 369.0f;
constexpr float span = 0.89f * 369.0f;
constexpr float barTop = 4.5f + 0.42f * 192.0f;
constexpr float barHeight = 0.25f * 192.0f;

// The image is at least 1 × 1 because a zero-sized image has no pixels, while paintDisplay still
// gets the size asked for.
juce::Image renderDisplay (float position, float peak, float glow, int mode,
                           int width = displayWidth, int height = displayHeight)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    VuMeter::paintDisplay (g, width, height, position, peak, glow, mode);
    return image;
}

float segmentCentreX (int i)
{
    // 0.006 × 328.41 ≈ 1.97, so the 1 px floor applies only to small displays.
    const auto gap = juce::jmax (0.006f * span, 1.0f);
    // 28 segments with 27 gaps share the span: (328.41 - 53.20) / 28 ≈ 9.83.
    const auto w = (span - 27.0f * gap) / 28.0f;
    return x0 + (float) i * (w + gap) + w / 2.0f;
}

juce::Colour segmentColour (const juce::Image& image, int i)
{
    // Samples the middle of the bar height, row 85.14 + 24 = 109.
    return image.getPixelAt ((int) segmentCentreX (i), (int) (barTop + barHeight / 2.0f));
}

struct SegmentCount
{
    int lit = 0, hot = 0;
};

// Lit segments glow orange or red far above the dim brown of unlit ones;
// hot ones are the red among them.
SegmentCount countSegments (const juce::Image& image)
{
    SegmentCount count;

    for (int i = 0; i < 28; ++i)
    {
        const auto c = segmentColour (image, i);

        // Red above 150 counts as lit; among those, green below 100 marks the red of the hot zone.
        if (c.getRed() > 150)
        {
            ++count.lit;
            count.hot += c.getGreen() < 100 ? 1 : 0;
        }
    }

    return count;
}

// Warm pixels well above the dark panel: lit text, ticks, the marker. The
// footer legend is the dimmest of them.
bool isLit (juce::Colour c, int minimumRed = 120) { return c.getRed() > minimumRed && c.getRed() > c.getBlue() + 40; }

// Counts pixels in the area with isLit; lowering minimumRed also finds the dim footer.
int countLitPixels (const juce::Image& image, juce::Rectangle<int> area, int minimumRed = 120)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += isLit (image.getPixelAt (x, y), minimumRed) ? 1 : 0;

    return n;
}
} // namespace

TEST (VuMeterDrawing, LightsTheRoundedNumberOfSegmentsWithTheModesHotZone)
{
    struct Case
    {
        const char* name;
        float position;
        int mode, lit, hot;
    };

    // Lit count is position × 28 rounded: 0.8 gives 22.4, so 22. Gain reduction has seven hot
    // segments, the output modes four. At 20/23 the output bar lights 24, all below its hot zone.
    // Positions beyond 0..1 are clamped.
    const Case cases[] = {
        { "empty", 0.0f, 1, 0, 0 },
        { "half", 0.5f, 1, 14, 0 },
        { "past 15 dB", 0.8f, 1, 22, 1 },
        { "full, gain reduction", 1.0f, 1, 28, 7 },
        { "full, output", 1.0f, 0, 28, 4 },
        { "0 VU, output", 20.0f / 23.0f, 2, 24, 0 },
        { "beyond full", 1.5f, 1, 28, 7 },
        { "below empty", -0.3f, 1, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto count = countSegments (renderDisplay (c.position, 0.0f, 0.82f, c.mode));
        EXPECT_EQ (count.lit, c.lit);
        EXPECT_EQ (count.hot, c.hot);
    }
}

TEST (VuMeterDrawing, HalfwayCountsRoundToEven)
{
    for (const auto& [product, lit] : { std::pair { 0.5f, 0 }, std::pair { 1.5f, 2 }, std::pair { 2.5f, 2 } })
    {
        // 28 × position gives the product back exactly (asserted), so the rounding at exact halves
        // is what the count shows.
        const auto position = product / 28.0f;
        ASSERT_EQ (28.0f * position, product);
        EXPECT_EQ (countSegments (renderDisplay (position, 0.0f, 0.82f, 1)).lit, lit) << product;
    }
}

TEST (VuMeterDrawing, PeakMarkerStandsAboveTheBarAtTheHeldPosition)
{
    // Just above the bar only the marker is drawn.
    const auto row = (int) (barTop - 3.0f);

    for (const auto peak : { 0.0f, 0.37f, 1.0f, 1.4f })
    {
        SCOPED_TRACE (peak);
        const auto image = renderDisplay (0.1f, peak, 0.82f, 1);
        // The marker position clamps the peak to 0..1, so 1.4 lands at full scale.
        const auto px = x0 + span * juce::jlimit (0.0f, 1.0f, peak);

        int litColumns = 0, firstLit = -1;

        for (int x = 0; x < displayWidth; ++x)
            if (isLit (image.getPixelAt (x, row)))
            {
                ++litColumns;
                firstLit = firstLit < 0 ? x : firstLit;
            }

        EXPECT_GE (litColumns, 1);
        EXPECT_LE (litColumns, 2);
        // The first lit column is expected within a pixel of 0.7 px left of the marker position.
        EXPECT_NEAR ((float) firstLit, px - 0.7f, 1.0f);
    }
}

TEST (VuMeterDrawing, ScaleTicksStandUnderTheirValues)
{
    // Ticks run from 136.98 to 145.62 below the bar.
    const auto row = 141;
    // Gain reduction ticks fall at x0 + span × k / 4; both output modes share ticks at 0, 10, 15,
    // 20 and 23 of the 23 dB span, for example 24.8 + 328.41 × 20 / 23 ≈ 310.
    const std::pair<int, std::vector<int>> cases[] = {
        { 1, { 25, 107, 189, 271, 353 } },
        { 0, { 25, 168, 239, 310, 353 } },
        { 2, { 25, 168, 239, 310, 353 } },
    };

    for (const auto& [mode, columns] : cases)
    {
        SCOPED_TRACE (mode);
        const auto image = renderDisplay (0.5f, 0.5f, 0.82f, mode);
        std::vector<int> found;

        for (int x = 0; x < displayWidth; ++x)
            if (image.getPixelAt (x, row).getRed() > 60)
                found.push_back (x);

        EXPECT_EQ (found, columns);
    }
}

TEST (VuMeterDrawing, TextsSitInTheirBandsAndOnlyTheLabelTellsTheOutputModesApart)
{
    const auto output10 = renderDisplay (0.6f, 0.7f, 0.82f, 0);
    const auto output4 = renderDisplay (0.6f, 0.7f, 0.82f, 2);

    // The label fills the left of the top band, the readout the right.
    const auto d = 192.0f;
    // 4.5 + 0.07 × 192 ≈ 17.9, so x starts at 17; height 0.2 × 192 = 38.4, truncated to 38.
    const juce::Rectangle<int> labelArea ((int) (4.5f + 0.07f * d), 5, 150, (int) (0.2f * d));
    const juce::Rectangle<int> readoutArea (displayWidth - 160, 5, 150, (int) (0.22f * d));
    const juce::Rectangle<int> footerArea (5, (int) (4.5f + 0.87f * d), 368, (int) (0.13f * d));

    EXPECT_GT (countLitPixels (output10, labelArea), 50);
    EXPECT_GT (countLitPixels (output10, readoutArea), 50);
    // Footer legend tested at the lower threshold of 50, since it is the dimmest text.
    EXPECT_GT (countLitPixels (output10, footerArea, 50), 20);

    int differing = 0;
    juce::Rectangle<int> differences;

    for (int y = 0; y < displayHeight; ++y)
        for (int x = 0; x < displayWidth; ++x)
            if (output10.getPixelAt (x, y) != output4.getPixelAt (x, y))
            {
                ++differing;
                differences = differing == 1 ? juce::Rectangle<int> (x, y, 1, 1)
                                             : differences.getUnion ({ x, y, 1, 1 });
            }

    EXPECT_GT (differing, 0);
    // All pixels that differ between the two output modes lie within the label area grown by 2 px.
    EXPECT_TRUE (labelArea.expanded (2).contains (differences)) << differences.toString();

    // The readout band changes with the reading, right-aligned.
    const auto other = renderDisplay (0.1f, 0.7f, 0.82f, 0);
    EXPECT_GT (countLitPixels (other, readoutArea), 50);

    int rightmostLit = 0;
    for (int y = readoutArea.getY(); y < readoutArea.getBottom(); ++y)
        for (int x = readoutArea.getX(); x < readoutArea.getRight(); ++x)
            if (isLit (output10.getPixelAt (x, y)))
                rightmostLit = juce::jmax (rightmostLit, x);

    // Right edge of the readout near 4.5 + 369 - 13.44 ≈ 360.
    EXPECT_NEAR ((float) rightmostLit, 4.5f + 369.0f - 0.07f * d, 4.0f);
}

TEST (VuMeterDrawing, ReadoutReadsTheNeedleBackOnTheModesScale)
{
    struct Case
    {
        float position;
        int mode;
        const char* text;
    };

    // Gain reduction reads position × 20 dB; the output modes read position × 23 - 20 VU with one
    // decimal and a plus for positive values. At 19.98 / 23 the reading -0.02 keeps its sign as
    // "-0.0"; mode 5 reads like an output mode: 0.3 × 23 - 20 = -13.1.
    const Case cases[] = {
        { 0.0f, 1, "0.0 dB" },
        { 1.0f, 1, "20.0 dB" },
        { 0.5f, 1, "10.0 dB" },
        { 0.0f, 0, "-20.0 VU" },
        { 1.0f, 2, "+3.0 VU" },
        { 20.0f / 23.0f, 0, "0.0 VU" },
        { (20.04f + 0.0f) / 23.0f, 0, "0.0 VU" },
        { (20.06f) / 23.0f, 2, "+0.1 VU" },
        { 19.98f / 23.0f, 0, "-0.0 VU" },
        { 0.3f, 5, "-13.1 VU" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VuMeter::getReadoutText (c.position, c.mode), c.text) << c.position << " mode " << c.mode;

    EXPECT_EQ (VuMeter::getModeLabel (1), "GAIN REDUCTION");
    EXPECT_EQ (VuMeter::getModeLabel (0), "OUTPUT +10");
    EXPECT_EQ (VuMeter::getModeLabel (2), "OUTPUT +4");
    // -1 gets the +4 label, like mode 2.
    EXPECT_EQ (VuMeter::getModeLabel (-1), "OUTPUT +4");
}

TEST (VuMeterDrawing, GlowDimsOnlyTheIlluminatedElements)
{
    const auto bright = renderDisplay (0.5f, 0.8f, 0.82f, 1);
    const auto dark = renderDisplay (0.5f, 0.8f, 0.0f, 1);
    const auto off = renderDisplay (0.5f, 0.8f, 0.08f, 1);

    // At glow 0 nothing warm is left anywhere, and the lit stretch of the bar
    // shows the bare panel, darker than the unlit segments.
    EXPECT_EQ (countLitPixels (dark, dark.getBounds(), 50), 0);
    // Segment 5 is lit and segment 20 unlit at position 0.5; at glow 0 the lit one is darker.
    EXPECT_LT (segmentColour (dark, 5).getRed(), segmentColour (dark, 20).getRed());

    // Power off: lit segments fainter than the unlit ones.
    EXPECT_LT (segmentColour (off, 13).getRed(), segmentColour (off, 14).getRed());

    // Unlit segments, bezel and panel do not depend on the glow.
    EXPECT_EQ (segmentColour (bright, 20), segmentColour (dark, 20));
    // (3, 100) lies on the bezel and (200, 60) on the panel above the bar; both must ignore glow.
    EXPECT_EQ (bright.getPixelAt (3, 100), dark.getPixelAt (3, 100));
    EXPECT_EQ (bright.getPixelAt (200, 60), dark.getPixelAt (200, 60));
}

TEST (VuMeterDrawing, LeavesTheMarginAndCornersForTheFaceplate)
{
    const auto image = renderDisplay (0.5f, 0.5f, 0.82f, 1);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (displayWidth / 2, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    // Row 3 is already inside the display while rows 0 and 1 stay transparent.
    EXPECT_EQ (image.getPixelAt (displayWidth / 2, 3).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (displayWidth - 1, displayHeight / 2).getAlpha(), 0);
}

TEST (VuMeterDrawing, TinyAndEmptySizesDrawWithoutFailing)
{
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 5, 5 }, std::pair { 9, 9 }, std::pair { 40, 12 },
                                std::pair { 189, 100 }, std::pair { 2000, 900 } })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        renderDisplay (1.0f, 1.0f, 1.0f, 0, w, h);
        // Values outside every range: peak 2, glow -1 and mode 7 must also draw without failing at
        // each size.
        renderDisplay (0.3f, 2.0f, -1.0f, 7, w, h);
    }
}

TEST (VuMeterDrawing, BeforeTheFirstTickShowsGainReductionAtRest)
{
    OmbrelAudioProcessor processor;
    // The meter is built in output mode, yet before any tick it still paints gain reduction at
    // rest with glow 0.75.
    setParameter (processor, ParameterIDs::meterMode, 0.0f);
    VuMeter meter (processor);
    meter.setBounds (0, 0, displayWidth, displayHeight);

    const auto painted = renderComponent (meter);
    const auto expected = renderDisplay (0.0f, 0.0f, 0.75f, 1);

    // Every third pixel in both directions is compared, enough to catch a different mode, position
    // or glow.
    for (int y = 0; y < displayHeight; y += 3)
        for (int x = 0; x < displayWidth; x += 3)
            ASSERT_EQ (painted.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << ", " << y;
}

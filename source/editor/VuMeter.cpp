#include "VuMeter.h"

#include "FontOptionsCompat.h"
#include "ParameterIDs.h"

namespace
{
// The needle is a spring with a natural angular frequency of 18 rad/s
// (324 = 18^2) and a damping ratio of 0.83 (29.88 = 2 x 0.83 x 18): it rises
// quickly with a small overshoot and falls back at the same pace.
constexpr float springStiffness = 324.0f;
constexpr float springDamping = 29.88f;

// A stop gives the needle back 16 % of its speed.
constexpr float stopRebound = -0.16f;

// However late or early a tick comes, the needle advances by 1 to 50 ms.
constexpr float minimumStep = 0.001f;
constexpr float maximumStep = 0.05f;

// 54 ticks of 16 ms hold the peak for about 0.86 s before it falls.
constexpr int peakHoldLength = 54;
constexpr float peakFallPerTick = 0.0045f;

constexpr int flickerPeriodTicks = 6;
constexpr float glowOn = 0.82f;
constexpr float glowFlickerDepth = 0.045f;
constexpr float glowOff = 0.08f;
constexpr float glowEasing = 0.09f;

constexpr int numSegments = 28;

// The element's colour at the glow-scaled alpha: none at or below 0, full at
// or above 1. Limiting first gives the same byte withAlpha would, without
// tripping its range check when the glow is out of range.
juce::Colour glowing (juce::uint32 rgb, float glow, float factor)
{
    return juce::Colour (0xff000000u | rgb).withAlpha (juce::jlimit (0.0f, 1.0f, glow * factor));
}
} // namespace

VuMeter::VuMeter (OmbrelAudioProcessor& p)
    : processorRef (p)
{
    setInterceptsMouseClicks (false, false);
    lastTicks = juce::Time::getHighResolutionTicks();
    startTimer (16);
}

VuMeter::~VuMeter() = default;

void VuMeter::timerCallback()
{
    advance (juce::Time::getHighResolutionTicks(), juce::Random::getSystemRandom());
}

void VuMeter::advance (juce::int64 nowTicks, juce::Random& random)
{
    auto dt = (float) ((double) (nowTicks - lastTicks) / (double) juce::Time::getHighResolutionTicksPerSecond());
    lastTicks = nowTicks;

    meterMode = juce::roundToInt (processorRef.apvts.getRawParameterValue (ParameterIDs::meterMode)->load());

    float target;

    if (meterMode == 1)
        target = processorRef.gainReductionDb.load() / 20.0f;
    else if (meterMode == 0)
        target = ((processorRef.outputLevelDb.load() + 12.0f) + 20.0f) / 23.0f;
    else
        target = ((processorRef.outputLevelDb.load() + 18.0f) + 20.0f) / 23.0f;

    // A non-number from the audio path would otherwise stick in the spring's
    // state for good; it reads as the left end until real values return.
    target = std::isnan (target) ? 0.0f : juce::jlimit (0.0f, 1.0f, target);

    dt = juce::jlimit (minimumStep, maximumStep, dt);

    // Semi-implicit Euler: the position moves with the velocity just updated.
    needleVelocity = needleVelocity + ((target - needlePosition) * springStiffness - needleVelocity * springDamping) * dt;
    needlePosition = needlePosition + needleVelocity * dt;

    if (needlePosition < 0.0f)
    {
        needlePosition = 0.0f;
        needleVelocity = needleVelocity * stopRebound;
    }
    else if (needlePosition > 1.0f)
    {
        needlePosition = 1.0f;
        needleVelocity = needleVelocity * stopRebound;
    }

    displayPosition = needlePosition;

    if (displayPosition >= peakHold)
    {
        peakHold = displayPosition;
        peakHoldTicks = peakHoldLength;
    }
    else if (peakHoldTicks > 0)
    {
        --peakHoldTicks;
    }
    else
    {
        peakHold = juce::jmax (peakHold - peakFallPerTick, displayPosition);
    }

    if (++tickCount == flickerPeriodTicks)
    {
        tickCount = 0;
        flicker = random.nextFloat() * 2.0f - 1.0f;
    }

    const auto powerOn = processorRef.apvts.getRawParameterValue (ParameterIDs::power)->load() >= 0.5f;
    const auto glowTarget = powerOn ? glowOn + glowFlickerDepth * flicker : glowOff;
    glow = glow + (glowTarget - glow) * glowEasing;

    repaint();
}

void VuMeter::paint (juce::Graphics& g)
{
    paintDisplay (g, getWidth(), getHeight(), displayPosition, peakHold, glow, meterMode);
}

void VuMeter::paintDisplay (juce::Graphics& g, int width, int height,
                            float displayPosition, float peakHold, float glow, int meterMode)
{
    // Everything is laid out from the size on every paint. Positions along the
    // bar follow the panel's width b; heights, font sizes and the text insets
    // follow its height d, so the display keeps its proportions at any size.
    const auto a = juce::jmax ((float) width - 3.0f, 0.0f);
    const auto c = juce::jmax ((float) height - 3.0f, 0.0f);
    const juce::Rectangle<float> outer (1.5f, 1.5f, a, c);

    const auto b = juce::jmax (a - 6.0f, 0.0f);
    const auto d = juce::jmax (c - 6.0f, 0.0f);
    const juce::Rectangle<float> panel (4.5f, 4.5f, b, d);

    const auto span = 0.89f * b;
    const auto x0 = 4.5f + 0.055f * b;
    const auto barTop = 4.5f + 0.42f * d;
    const auto barHeight = 0.25f * d;
    const auto barBottom = barTop + barHeight;

    const auto gainReductionMode = (meterMode == 1);

    // Bezel; the margin and the rounded corners let the faceplate show.
    g.setColour (juce::Colour (0xff030403));
    g.fillRoundedRectangle (outer, 5.0f);

    // Glass panel.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17201d), 4.5f, 4.5f,
                                             juce::Colour (0xff020303), 4.5f + b, 4.5f + d, false));
    g.fillRoundedRectangle (panel, 3.5f);

    // Border.
    g.setColour (glowing (0x8f6a32, glow, 0.42f));
    g.drawRoundedRectangle (panel, 3.5f, 1.0f);

    // Glass highlight, under the texts and the bar.
    {
        juce::Path highlight;
        highlight.startNewSubPath (4.5f + 0.03f * b, 4.5f + 0.05f * d);
        highlight.lineTo (4.5f + 0.7f * b, 4.5f + 0.05f * d);
        highlight.lineTo (4.5f + 0.42f * b, 4.5f + 0.25f * d);
        highlight.lineTo (4.5f + 0.03f * b, 4.5f + 0.2f * d);
        highlight.closeSubPath();
        g.setColour (juce::Colour (0x09ffffff));
        g.fillPath (highlight);
    }

    // Mode label and readout share the band at the top of the panel.
    const auto textLeft = 4.5f + 0.07f * d;
    const auto textWidth = juce::jmax (b - 0.14f * d, 0.0f);

    g.setFont (juce::FontOptions (juce::String(), 0.105f * d, juce::Font::bold));
    g.setColour (glowing (0xffba58, glow, 0.88f));
    g.drawText (getModeLabel (meterMode),
                juce::Rectangle<float> (textLeft, 4.5f, textWidth, juce::jmax (0.2f * d, 0.0f)),
                juce::Justification::centredLeft, true);

    g.setFont (juce::FontOptions (juce::String(), 0.16f * d, juce::Font::bold));
    g.setColour (glowing (0xffd58a, glow, 0.96f));
    g.drawText (getReadoutText (displayPosition, meterMode),
                juce::Rectangle<float> (textLeft, 4.5f, textWidth, juce::jmax (0.22f * d, 0.0f)),
                juce::Justification::centredRight, true);

    // Segment bar: 28 segments and 27 gaps fill the span exactly. The hot
    // segments start past 15 dB of reduction, or past 0 VU (20/23 of the
    // -20..+3 scale).
    {
        const auto gap = juce::jmax (0.006f * span, 1.0f);
        const auto segmentWidth = (span - (float) (numSegments - 1) * gap) / (float) numSegments;
        const auto step = segmentWidth + gap;
        const auto lit = juce::roundToInt ((float) numSegments * displayPosition);
        const auto hotThreshold = gainReductionMode ? 0.75f : 20.0f / 23.0f;

        for (int i = 0; i < numSegments; ++i)
        {
            const auto x = x0 + (float) i * step;
            const auto hot = (float) (i + 1) / (float) numSegments > hotThreshold;
            const juce::uint32 rgb = hot ? 0xff4a26 : 0xffa62f;
            const juce::Rectangle<float> segment (x, barTop, segmentWidth, barHeight);

            if (i < lit)
            {
                g.setColour (glowing (rgb, glow, 0.18f));
                g.fillRoundedRectangle (juce::Rectangle<float> (x - 1.6f, barTop - 1.0f,
                                                                juce::jmax (segmentWidth + 3.2f, 0.0f),
                                                                juce::jmax (barHeight + 2.0f, 0.0f)),
                                        1.5f);
                g.setColour (glowing (rgb, glow, 0.95f));
                g.fillRoundedRectangle (segment, 1.1f);
            }
            else
            {
                g.setColour (juce::Colour (0x5c5b3217));
                g.fillRoundedRectangle (segment, 1.1f);
            }
        }
    }

    // Peak marker, drawn on every paint, at the bar's left end when empty.
    {
        const auto px = x0 + span * juce::jlimit (0.0f, 1.0f, peakHold);
        g.setColour (glowing (0xffe1a7, glow, 0.88f));
        g.fillRect (juce::Rectangle<float> (px - 0.7f, barTop - 0.035f * d, 1.4f, barHeight + 0.07f * d));
    }

    // Scale under the bar.
    {
        static constexpr float gainReductionMarks[] = { 0.0f, 5.0f, 10.0f, 15.0f, 20.0f };
        static constexpr float outputMarks[] = { -20.0f, -10.0f, -5.0f, 0.0f, 3.0f };

        g.setFont (juce::FontOptions (juce::String(), 0.075f * d, juce::Font::plain));

        for (int i = 0; i < 5; ++i)
        {
            const auto value = gainReductionMode ? gainReductionMarks[i] : outputMarks[i];
            const auto position = gainReductionMode ? value / 20.0f : (value + 20.0f) / 23.0f;
            const auto tx = x0 + span * position;

            g.setColour (glowing (0xffb85a, glow, 0.58f));
            g.drawVerticalLine (juce::roundToInt (tx), barBottom + 0.02f * d, barBottom + 0.065f * d);

            const auto number = juce::String ((! gainReductionMode && value > 0.0f) ? "+" : "")
                                + juce::String (juce::roundToInt (value));
            g.drawText (number,
                        juce::Rectangle<float> (tx - 0.12f * d, barBottom + 0.065f * d, 0.24f * d, 0.12f * d),
                        juce::Justification::centred, true);
        }
    }

    // Footer legend.
    {
        const auto footerTop = 4.5f + 0.87f * d;
        g.setFont (juce::FontOptions (juce::String(), 0.066f * d, juce::Font::plain));
        g.setColour (glowing (0xd49749, glow, 0.45f));
        g.drawText ("T4  OPTICAL  MONITOR",
                    juce::Rectangle<float> (4.5f, footerTop, b, juce::jmax ((4.5f + d) - footerTop, 0.0f)),
                    juce::Justification::centred, true);
    }
}

juce::String VuMeter::getModeLabel (int meterMode)
{
    if (meterMode == 1)
        return "GAIN REDUCTION";

    return meterMode == 0 ? "OUTPUT +10" : "OUTPUT +4";
}

juce::String VuMeter::getReadoutText (float displayPosition, int meterMode)
{
    // Read back from the needle, so the figures move with its dynamics rather
    // than jumping with the raw meter value. The plus sign starts strictly
    // above 0.05, so a reading that rounds to 0.0 never shows as +0.0.
    if (meterMode == 1)
        return juce::String ((double) (20.0f * displayPosition), 1) + " dB";

    const auto value = 23.0f * displayPosition - 20.0f;
    return juce::String (value > 0.05f ? "+" : "") + juce::String ((double) value, 1) + " VU";
}

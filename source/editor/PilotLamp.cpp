#include "PilotLamp.h"

#include "ParameterIDs.h"

namespace
{
constexpr int flickerPeriodTicks = 4;

// Lit at 0.58 with no gain reduction, rising to 0.88 at 12 dB and beyond;
// nearly dark, but not quite, with power off.
constexpr float idleBrightness = 0.58f;
constexpr float reductionBrightness = 0.3f;
constexpr float reductionForFullBrightnessDb = 12.0f;
constexpr float flickerDepth = 0.035f;
constexpr float powerOffBrightness = 0.02f;

// 13 % of the remaining distance per 33 ms tick: a time constant of ~0.24 s.
constexpr float easing = 0.13f;
} // namespace

PilotLamp::PilotLamp (OmbrelAudioProcessor& p, juce::Image unlitImage, juce::Image litImage)
    : processorRef (p),
      offImage (std::move (unlitImage)),
      onImage (std::move (litImage))
{
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

PilotLamp::~PilotLamp() = default;

void PilotLamp::timerCallback()
{
    advance (juce::Random::getSystemRandom());
}

void PilotLamp::advance (juce::Random& random)
{
    if (++tickCount == flickerPeriodTicks)
    {
        tickCount = 0;
        flicker = random.nextFloat() * 2.0f - 1.0f;
    }

    float target = powerOffBrightness;

    if (processorRef.apvts.getRawParameterValue (ParameterIDs::power)->load() >= 0.5f)
    {
        // A non-number would stick in the easing for good; it counts as none.
        const auto ratio = processorRef.gainReductionDb.load() / reductionForFullBrightnessDb;
        const auto reduction = std::isnan (ratio) ? 0.0f : juce::jlimit (0.0f, 1.0f, ratio);
        target = ((reduction * reductionBrightness) + idleBrightness) + (flicker * flickerDepth);
    }

    brightness = brightness + (target - brightness) * easing;

    repaint();
}

void PilotLamp::paint (juce::Graphics& g)
{
    // Both photographs are stretched over the whole box from their full-size
    // decoded pixels at every paint; the lamp's centre then falls on the
    // printed hole.
    const auto bounds = getLocalBounds().toFloat();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (offImage.isValid())
        g.drawImage (offImage, bounds, juce::RectanglePlacement::stretchToFit);

    if (! onImage.isValid())
        return;

    g.setOpacity (juce::jlimit (0.0f, 1.0f, brightness));
    g.drawImage (onImage, bounds, juce::RectanglePlacement::stretchToFit);
    g.setOpacity (1.0f);
}

#include "HardwareLookAndFeel.h"

namespace
{
// Points and lengths in the 1254 x 1254 pictures that the drawing hangs on.
// The knob turns about the centre of its cap; 530 picture pixels become 0.48
// of the area's smaller side, which keeps the pointer tip (549 px from the
// pivot) just inside the area at every angle.
constexpr float knobInset = 3.0f;
constexpr float knobPivotX = 627.0f;
constexpr float knobPivotY = 650.0f;
constexpr float knobScaleRadius = 530.0f;
constexpr float knobRadiusFraction = 0.48f;

// The toggle pictures hang where the lever leaves the bushing, which sits
// higher in the lever-down picture, so the switch body stays put when it flips.
constexpr float togglePivotX = 627.0f;
constexpr float togglePivotYUp = 690.0f;
constexpr float togglePivotYDown = 445.0f;
constexpr float toggleScaleLength = 1120.0f;
} // namespace

HardwareLookAndFeel::HardwareLookAndFeel (juce::Image knob, juce::Image toggleUp, juce::Image toggleDown)
    : knobImage (std::move (knob)),
      toggleUpImage (std::move (toggleUp)),
      toggleDownImage (std::move (toggleDown))
{
}

HardwareLookAndFeel::~HardwareLookAndFeel() = default;

void HardwareLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider&)
{
    if (! knobImage.isValid())
        return;

    const auto left = (float) x + knobInset;
    const auto top = (float) y + knobInset;
    const auto w = juce::jmax ((float) width - 2.0f * knobInset, 0.0f);
    const auto h = juce::jmax ((float) height - 2.0f * knobInset, 0.0f);

    const auto angle = (rotaryEndAngle - rotaryStartAngle) * sliderPosProportional + rotaryStartAngle;
    const auto scale = juce::jmin (w, h) * knobRadiusFraction / knobScaleRadius;
    const auto centreX = left + w / 2.0f;
    const auto centreY = top + h / 2.0f;

    const auto transform = juce::AffineTransform::translation (-knobPivotX, -knobPivotY)
                               .scaled (scale)
                               .rotated (angle)
                               .translated (centreX, centreY);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (knobImage, transform, false);
}

void HardwareLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto isOn = button.getToggleState();
    const auto& image = isOn ? toggleUpImage : toggleDownImage;
    const auto pivotY = isOn ? togglePivotYUp : togglePivotYDown;

    if (! image.isValid())
        return;

    const auto scale = (float) juce::jmin (button.getWidth(), button.getHeight()) / toggleScaleLength;
    const auto centreX = (float) button.getWidth() / 2.0f;
    const auto centreY = (float) button.getHeight() / 2.0f;

    const auto transform = juce::AffineTransform::translation (-togglePivotX, -pivotY)
                               .scaled (scale)
                               .translated (centreX, centreY);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image, transform, false);
}

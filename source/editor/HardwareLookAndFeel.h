#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the faceplate's rotary sliders as the knob photograph turned to the
// slider's angle, and its toggle buttons as the toggle-switch photograph with
// the lever up (on) or down (off). Everything else keeps the V4 defaults.
class HardwareLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HardwareLookAndFeel (juce::Image knob, juce::Image toggleUp, juce::Image toggleDown);
    ~HardwareLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

private:
    juce::Image knobImage;
    juce::Image toggleUpImage;
    juce::Image toggleDownImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HardwareLookAndFeel)
};

#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The amber pilot lamp: the lit photograph faded in over the unlit one. A
// 33 ms message-thread timer eases the brightness towards a target that
// follows the power switch and, while power is on, rises with the gain
// reduction, with a slight flicker.
class PilotLamp : public juce::Component,
                  private juce::Timer
{
public:
    PilotLamp (OmbrelAudioProcessor&, juce::Image unlitImage, juce::Image litImage);
    ~PilotLamp() override;

    void paint (juce::Graphics&) override;

    // One easing step, drawing the flicker from the given generator. The timer
    // calls it with the message thread's system generator; tests call it with
    // seeded generators.
    void advance (juce::Random& random);

    float getBrightness() const noexcept  { return brightness; }
    float getFlicker() const noexcept     { return flicker; }

private:
    void timerCallback() override;

    OmbrelAudioProcessor& processorRef;
    juce::Image offImage;
    juce::Image onImage;
    float brightness = 0.0f;
    float flicker = 0.0f;
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PilotLamp)
};

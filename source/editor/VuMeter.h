#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The glowing segment-bar display over the faceplate's meter window. A 16 ms
// message-thread timer turns the processor's published meter values into the
// motion of a simulated mechanical needle (a damped spring stepped over the
// measured elapsed time), keeps a peak-hold marker, and eases the display's
// illumination towards the power state with a slight flicker.
class VuMeter : public juce::Component,
                private juce::Timer
{
public:
    explicit VuMeter (OmbrelAudioProcessor&);
    ~VuMeter() override;

    void paint (juce::Graphics&) override;

    // One model step at the given high-resolution tick count, drawing the
    // flicker from the given generator. The timer calls it with the current
    // tick count and the message thread's system generator; tests call it
    // with chosen clocks and seeded generators.
    void advance (juce::int64 nowTicks, juce::Random& random);

    // Draws the whole display for a model state into a width x height area.
    // paint() hands it the members; it keeps nothing between calls.
    static void paintDisplay (juce::Graphics&, int width, int height,
                              float displayPosition, float peakHold, float glow, int meterMode);

    // The label at the top left and the readout at the top right: the needle
    // position read back on the scale of the mode.
    static juce::String getModeLabel (int meterMode);
    static juce::String getReadoutText (float displayPosition, int meterMode);

    float getNeedlePosition() const noexcept   { return needlePosition; }
    float getNeedleVelocity() const noexcept   { return needleVelocity; }
    juce::int64 getLastTicks() const noexcept  { return lastTicks; }
    float getDisplayPosition() const noexcept  { return displayPosition; }
    float getPeakHold() const noexcept         { return peakHold; }
    float getGlow() const noexcept             { return glow; }
    float getFlicker() const noexcept          { return flicker; }
    int getMeterMode() const noexcept          { return meterMode; }
    int getPeakHoldTicks() const noexcept      { return peakHoldTicks; }

private:
    void timerCallback() override;

    OmbrelAudioProcessor& processorRef;
    float needlePosition = 0.0f;
    float needleVelocity = 0.0f;
    juce::int64 lastTicks = juce::Time::getHighResolutionTicks();
    float displayPosition = 0.0f;
    float peakHold = 0.0f;
    float glow = 0.75f;
    float flicker = 0.0f;
    int meterMode = 1;
    int peakHoldTicks = 0;
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};

#pragma once

#include "HardwareLookAndFeel.h"
#include "PilotLamp.h"
#include "PluginProcessor.h"
#include "VuMeter.h"

// The photographic faceplate: the background picture stretched over the
// editor at a fixed aspect ratio, the two knobs, the meter switch and the two
// toggles drawn from pictures and bound to the parameters, the meter display
// and the pilot lamp.
class OmbrelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OmbrelAudioProcessorEditor (OmbrelAudioProcessor&);
    ~OmbrelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // The order matters: the look-and-feel outlives every control that draws
    // with it, and the attachments go before the controls they bind.
    OmbrelAudioProcessor& processorRef;
    HardwareLookAndFeel hardwareLookAndFeel;
    juce::Image backgroundImage;
    juce::Slider gainKnob;
    juce::Slider peakReductionKnob;
    juce::Slider meterSwitch;
    juce::ToggleButton limitToggle;
    juce::ToggleButton powerToggle;
    VuMeter vuMeter;
    PilotLamp pilotLamp;
    std::unique_ptr<SliderAttachment> gainAttachment;
    std::unique_ptr<SliderAttachment> peakReductionAttachment;
    std::unique_ptr<SliderAttachment> meterModeAttachment;
    std::unique_ptr<ButtonAttachment> limitModeAttachment;
    std::unique_ptr<ButtonAttachment> powerAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrelAudioProcessorEditor)
};

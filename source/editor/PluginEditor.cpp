#include "PluginEditor.h"

#include "ParameterIDs.h"

#include <BinaryData.h>

namespace
{
// The faceplate's reference frame is the 1736 x 640 crop of the background
// picture at (20, 111), one unit per picture pixel; the crop frames the
// printed plate to within three pixels, so the light margin never shows.
constexpr int frameWidth = 1736;
constexpr int frameHeight = 640;
constexpr int cropX = 20;
constexpr int cropY = 111;

struct Box
{
    float x, y, width, height;
};

// Each box lies over its printed element of the background, in the order
// resized() places them: limit toggle, lamp, gain knob, meter display, meter
// switch, peak-reduction knob, power toggle.
constexpr Box layout[] = {
    { 69.5f, 372.9f, 116.0f, 141.0f },
    { 202.0f, 413.8f, 82.0f, 82.0f },
    { 358.0f, 296.6f, 231.0f, 256.0f },
    { 679.0f, 199.0f, 378.0f, 201.0f },
    { 1454.0f, 175.0f, 132.0f, 132.0f },
    { 1147.0f, 296.6f, 231.0f, 256.0f },
    { 1462.5f, 359.9f, 116.0f, 146.0f },
};

// Knobs sweep 280 degrees around their printed dials; the meter switch
// points at its three legends, 62 degrees either side of straight up.
constexpr float knobEndAngle = 2.4434609f;
constexpr float meterSwitchEndAngle = 1.0821041f;

juce::Image decode (const char* data, int numBytes)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) numBytes);
}
} // namespace

OmbrelAudioProcessorEditor::OmbrelAudioProcessorEditor (OmbrelAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      hardwareLookAndFeel (decode (BinaryData::knobA_png, BinaryData::knobA_pngSize),
                           decode (BinaryData::toggleUp_png, BinaryData::toggleUp_pngSize),
                           decode (BinaryData::toggleDown_png, BinaryData::toggleDown_pngSize)),
      vuMeter (p),
      pilotLamp (p,
                 decode (BinaryData::pilotLampOff_png, BinaryData::pilotLampOff_pngSize),
                 decode (BinaryData::pilotLampOn_png, BinaryData::pilotLampOn_pngSize))
{
    backgroundImage = decode (BinaryData::_Ombrel_background_png, BinaryData::_Ombrel_background_pngSize);

    // Set on the editor alone: the children inherit it from their parent.
    setLookAndFeel (&hardwareLookAndFeel);

    setResizable (true, true);
    setResizeLimits (frameWidth / 2, frameHeight / 2, frameWidth, frameHeight);
    // The ratio is taken in single precision, as the layout's own scale is.
    getConstrainer()->setFixedAspectRatio ((double) ((float) frameWidth / (float) frameHeight));
    setSize (frameWidth * 3 / 4, frameHeight * 3 / 4);

    for (auto* slider : { &gainKnob, &peakReductionKnob, &meterSwitch })
    {
        slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible (*slider);
    }

    gainKnob.setRange (0.0, 100.0, 0.01);
    peakReductionKnob.setRange (0.0, 100.0, 0.01);
    meterSwitch.setRange (0.0, 2.0, 1.0);

    gainKnob.setRotaryParameters (-knobEndAngle, knobEndAngle, true);
    peakReductionKnob.setRotaryParameters (-knobEndAngle, knobEndAngle, true);
    meterSwitch.setRotaryParameters (-meterSwitchEndAngle, meterSwitchEndAngle, true);

    meterSwitch.setName ("meter");

    addAndMakeVisible (limitToggle);
    addAndMakeVisible (powerToggle);
    addAndMakeVisible (vuMeter);
    addAndMakeVisible (pilotLamp);

    limitToggle.setClickingTogglesState (true);
    powerToggle.setClickingTogglesState (true);

    auto& apvts = processorRef.apvts;
    gainAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIDs::gain, gainKnob);
    peakReductionAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIDs::peakReduction, peakReductionKnob);
    meterModeAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIDs::meterMode, meterSwitch);
    limitModeAttachment = std::make_unique<ButtonAttachment> (apvts, ParameterIDs::limitMode, limitToggle);
    powerAttachment = std::make_unique<ButtonAttachment> (apvts, ParameterIDs::power, powerToggle);
}

OmbrelAudioProcessorEditor::~OmbrelAudioProcessorEditor()
{
    // While every member is still alive, so that the controls hear of the
    // change before the look-and-feel they draw with is destroyed.
    setLookAndFeel (nullptr);
}

void OmbrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (! backgroundImage.isValid())
        return;

    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), cropX, cropY, frameWidth, frameHeight);
}

void OmbrelAudioProcessorEditor::resized()
{
    const auto sx = (float) getWidth() / (float) frameWidth;
    const auto sy = (float) getHeight() / (float) frameHeight;

    juce::Component* const components[] = { &limitToggle, &pilotLamp, &gainKnob, &vuMeter,
                                            &meterSwitch, &peakReductionKnob, &powerToggle };
    static_assert (sizeof (components) / sizeof (components[0]) == std::size (layout));

    // Each of the four is rounded on its own, halves to even, so that boxes of
    // equal size in the frame stay equal after scaling.
    for (size_t i = 0; i < std::size (components); ++i)
    {
        const auto& box = layout[i];
        components[i]->setBounds (juce::roundToInt (box.x * sx), juce::roundToInt (box.y * sy),
                                  juce::roundToInt (box.width * sx), juce::roundToInt (box.height * sy));
    }
}

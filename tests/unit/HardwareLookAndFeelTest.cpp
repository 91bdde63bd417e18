#include "HardwareLookAndFeel.h"
#include "unit/EditorTestHelpers.h"

#include <gtest/gtest.h>

using namespace EditorTestHelpers;

namespace
{
// Stand-ins for the photographs: transparent 1254 x 1254 pictures with
// coloured discs at the points the drawing hangs on, so that where a disc
// lands on screen shows where the picture was put and how it was turned.
juce::Image pictureWithDiscs (std::initializer_list<std::tuple<juce::Point<float>, float, juce::Colour>> discs)
{
    juce::Image image (juce::Image::ARGB, 1254, 1254, true);
    juce::Graphics g (image);

    for (const auto& [centre, radius, colour] : discs)
    {
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    }

    return image;
}

// The knob's cap centre (its pivot) in green, and a red disc on the pointer
// 500 picture pixels above it.
juce::Image syntheticKnob()
{
    return pictureWithDiscs ({ { { 627.0f, 650.0f }, 40.0f, juce::Colours::lime },
                               { { 627.0f, 150.0f }, 40.0f, juce::Colours::red } });
}

// Each toggle: green where the lever leaves the bushing (the pivot), blue
// over the lever's ball.
juce::Image syntheticToggleUp()
{
    return pictureWithDiscs ({ { { 627.0f, 690.0f }, 60.0f, juce::Colours::lime },
                               { { 627.0f, 200.0f }, 60.0f, juce::Colours::blue } });
}

juce::Image syntheticToggleDown()
{
    return pictureWithDiscs ({ { { 627.0f, 445.0f }, 60.0f, juce::Colours::lime },
                               { { 627.0f, 1000.0f }, 60.0f, juce::Colours::blue } });
}

bool isRed (juce::Colour c)   { return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; }
bool isGreen (juce::Colour c) { return c.getAlpha() > 200 && c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60; }
bool isBlue (juce::Colour c)  { return c.getAlpha() > 200 && c.getBlue() > 200 && c.getRed() < 60 && c.getGreen() < 60; }

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

struct KnobCase
{
    const char* name;
    int width, height;
    float startDegrees, endDegrees;
    double value;
    float expectedDegrees;
};
} // namespace

TEST (HardwareLookAndFeel, KnobPointerFollowsTheSliderAngle)
{
    HardwareLookAndFeel lookAndFeel (syntheticKnob(), {}, {});

    const KnobCase cases[] = {
        { "knob at 0", 231, 256, -140.0f, 140.0f, 0.0, -140.0f },
        { "knob at 50", 231, 256, -140.0f, 140.0f, 50.0, 0.0f },
        { "knob at 100", 231, 256, -140.0f, 140.0f, 100.0, 140.0f },
        { "peak reduction default 35", 231, 256, -140.0f, 140.0f, 35.0, -42.0f },
        { "small knob at 75", 116, 128, -140.0f, 140.0f, 75.0, 70.0f },
        { "switch at Output +10", 132, 132, -62.0f, 62.0f, 0.0, -62.0f },
        { "switch at Gain Reduction", 132, 132, -62.0f, 62.0f, 50.0, 0.0f },
        { "switch at Output +4", 132, 132, -62.0f, 62.0f, 100.0, 62.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (0.0, 100.0, 0.01);
        slider.setRotaryParameters (juce::degreesToRadians (c.startDegrees), juce::degreesToRadians (c.endDegrees), true);
        slider.setValue (c.value);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, c.width, c.height);

        const auto image = renderComponent (slider);
        slider.setLookAndFeel (nullptr);

        // The pivot sits at the centre of the area inset by 3 pixels, and
        // 530 picture pixels become 0.48 of the inset area's smaller side.
        const auto w = (float) c.width - 6.0f;
        const auto h = (float) c.height - 6.0f;
        const auto scale = juce::jmin (w, h) * 0.48f / 530.0f;
        const juce::Point<float> centre (3.0f + w / 2.0f, 3.0f + h / 2.0f);
        const auto angle = juce::degreesToRadians (c.expectedDegrees);
        const auto along = 500.0f * scale;
        const auto pointer = centre + juce::Point<float> (along * std::sin (angle), -along * std::cos (angle));

        EXPECT_TRUE (isGreen (image.getPixelAt ((int) centre.x, (int) centre.y)));
        EXPECT_TRUE (isRed (image.getPixelAt ((int) pointer.x, (int) pointer.y))) << pointer.toString();

        // And not mirrored: the other side of straight up is bare.
        if (c.expectedDegrees != 0.0f)
        {
            const auto mirrored = centre + juce::Point<float> (-along * std::sin (angle), -along * std::cos (angle));
            EXPECT_FALSE (isRed (image.getPixelAt ((int) mirrored.x, (int) mirrored.y)));
        }
    }
}

TEST (HardwareLookAndFeel, KnobStaysInsideItsInsetArea)
{
    // An opaque disc as large as the real knob's reach (549 picture pixels,
    // its pointer tip) must stay 3 pixels clear of every edge.
    HardwareLookAndFeel lookAndFeel (pictureWithDiscs ({ { { 627.0f, 650.0f }, 549.0f, juce::Colours::white } }), {}, {});
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setBounds (0, 0, 231, 256);
    const auto image = renderComponent (slider);
    slider.setLookAndFeel (nullptr);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (x < 3 || y < 3 || x >= 228 || y >= 253)
            {
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
            }
        }
    }

    // The disc's edge reaches to within a couple of pixels of the inset area's
    // narrow side (549 x 0.48 / 530 of 225 = 111.9 of 112.5).
    EXPECT_GT (image.getPixelAt (5, 128).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (115, 10).getAlpha(), 0);
}

TEST (HardwareLookAndFeel, ToggleShowsLeverUpWhenOnAndDownWhenOff)
{
    HardwareLookAndFeel lookAndFeel ({}, syntheticToggleUp(), syntheticToggleDown());

    struct Case
    {
        int width, height;
        bool on;
    };

    for (const auto& c : { Case { 116, 141, true }, Case { 116, 141, false }, Case { 116, 146, true },
                           Case { 58, 73, false }, Case { 141, 116, true } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + (c.on ? " on" : " off"));
        juce::ToggleButton button;
        button.setLookAndFeel (&lookAndFeel);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setBounds (0, 0, c.width, c.height);
        const auto image = renderComponent (button);
        button.setLookAndFeel (nullptr);

        // The pivot lands on the button's centre, and 1120 picture pixels
        // span the button's smaller side.
        const auto scale = (float) juce::jmin (c.width, c.height) / 1120.0f;
        const juce::Point<float> centre ((float) c.width / 2.0f, (float) c.height / 2.0f);
        const auto ballOffset = c.on ? (200.0f - 690.0f) * scale : (1000.0f - 445.0f) * scale;

        EXPECT_TRUE (isGreen (image.getPixelAt ((int) centre.x, (int) centre.y)));
        EXPECT_TRUE (isBlue (image.getPixelAt ((int) centre.x, (int) (centre.y + ballOffset))));
        EXPECT_FALSE (isBlue (image.getPixelAt ((int) centre.x, (int) (centre.y - ballOffset))));
    }
}

TEST (HardwareLookAndFeel, MouseOverAndPressChangeNothingOnScreen)
{
    HardwareLookAndFeel lookAndFeel (syntheticKnob(), syntheticToggleUp(), syntheticToggleDown());
    juce::ToggleButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setBounds (0, 0, 116, 141);

    const auto normal = renderComponent (button);

    for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        button.setState (state);
        EXPECT_TRUE (samePixels (normal, renderComponent (button)));
    }

    button.setLookAndFeel (nullptr);
}

TEST (HardwareLookAndFeel, MissingPicturesLeaveOnlyTheirOwnElementUndrawn)
{
    // No knob picture: the slider draws nothing at all (no track, no thumb).
    {
        HardwareLookAndFeel lookAndFeel ({}, syntheticToggleUp(), syntheticToggleDown());
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 132, 132);
        EXPECT_TRUE (isBlank (renderComponent (slider)));
        slider.setLookAndFeel (nullptr);
    }

    // No lever-up picture: blank while on, the lever-down picture while off.
    {
        HardwareLookAndFeel lookAndFeel (syntheticKnob(), {}, syntheticToggleDown());
        juce::ToggleButton button;
        button.setLookAndFeel (&lookAndFeel);
        button.setBounds (0, 0, 116, 141);
        button.setToggleState (true, juce::dontSendNotification);
        EXPECT_TRUE (isBlank (renderComponent (button)));
        button.setToggleState (false, juce::dontSendNotification);
        EXPECT_FALSE (isBlank (renderComponent (button)));
        button.setLookAndFeel (nullptr);
    }

    // An area of 6 pixels or less leaves no room for the knob.
    {
        HardwareLookAndFeel lookAndFeel (syntheticKnob(), {}, {});
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 6, 40);
        EXPECT_TRUE (isBlank (renderComponent (slider)));
        slider.setLookAndFeel (nullptr);
    }
}

/*
 * Tests the plugin editor against its processor: layout, resize limits, parameter attachment in
 * both directions, reset gestures, drag sensitivity and background coverage. Each fixture test
 * builds a fresh processor and editor, then findControls picks out the seven faceplate components
 * by type and child order. The test bodies act on those raw pointers, so the pointers are valid
 * only while that editor exists. The EditorConstruction tests build their own processor and editor
 * in nested scopes, so they can check what happens after an editor is destroyed.
 */
#include "PluginEditor.h"
#include "ParameterIDs.h"
#include "unit/EditorTestHelpers.h"

#include <gtest/gtest.h>

using namespace EditorTestHelpers;

namespace
{
// Every pointer stays null unless findControls saw exactly the expected child counts, so callers
// test gainKnob alone as the sign that all seven were filled.
struct Controls
{
    juce::Slider* gainKnob = nullptr;
    juce::Slider* peakReductionKnob = nullptr;
    juce::Slider* meterSwitch = nullptr;
    juce::ToggleButton* limitToggle = nullptr;
    juce::ToggleButton* powerToggle = nullptr;
    VuMeter* vuMeter = nullptr;
    PilotLamp* pilotLamp = nullptr;
};

// The editor's children, found by type and order: the sliders are added as
// gain, peak reduction, meter switch, the toggles as limit, power.
Controls findControls (OmbrelAudioProcessorEditor& editor)
{
    Controls c;
    auto sliders = childrenOfType<juce::Slider> (editor);
    auto toggles = childrenOfType<juce::ToggleButton> (editor);
    auto meters = childrenOfType<VuMeter> (editor);
    auto lamps = childrenOfType<PilotLamp> (editor);

    // If any count differs, no pointer is set rather than one pointing at the wrong control;
    // SetUp's assertion then stops the test before the body dereferences anything.
    if (sliders.size() == 3 && toggles.size() == 2 && meters.size() == 1 && lamps.size() == 1)
        c = { sliders[0], sliders[1], sliders[2], toggles[0], toggles[1], meters[0], lamps[0] };

    return c;
}

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor member is declared before the editor, so it is built first and outlives
        // the editor it is passed to.
        editor = std::make_unique<OmbrelAudioProcessorEditor> (processor);
        controls = findControls (*editor);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with null
        // controls.
        ASSERT_NE (controls.gainKnob, nullptr) << "the editor's children are not the seven faceplate components";
    }

    // Destroys the editor explicitly, while the processor it refers to is still alive.
    void TearDown() override { editor.reset(); }

    OmbrelAudioProcessor processor;
    std::unique_ptr<OmbrelAudioProcessorEditor> editor;
    Controls controls;
};

struct LayoutCase
{
    int width, height;
    // Expected bounds of each control when the editor has the given width and height.
    juce::Rectangle<int> limitToggle, pilotLamp, gainKnob, vuMeter, meterSwitch, peakReductionKnob, powerToggle;
};

// Boxes at the three sizes the faceplate is designed for. Halfway products
// round to the even neighbour and each of x, y, width, height on its own.
const LayoutCase layoutCases[] = {
    { 1736, 640, { 70, 373, 116, 141 }, { 202, 414, 82, 82 }, { 358, 297, 231, 256 }, { 679, 199, 378, 201 },
      { 1454, 175, 132, 132 }, { 1147, 297, 231, 256 }, { 1462, 360, 116, 146 } },
    { 1302, 480, { 52, 280, 87, 106 }, { 152, 310, 62, 62 }, { 268, 222, 173, 192 }, { 509, 149, 284, 151 },
      { 1090, 131, 99, 99 }, { 860, 222, 173, 192 }, { 1097, 270, 87, 110 } },
    { 868, 320, { 35, 186, 58, 70 }, { 101, 207, 41, 41 }, { 179, 148, 116, 128 }, { 340, 100, 189, 100 },
      { 727, 88, 66, 66 }, { 574, 148, 116, 128 }, { 731, 180, 58, 73 } },
};
} // namespace

TEST_F (EditorTest, OpensAtThreeQuartersOfTheFrameWithTheResizerInFront)
{
    // 1302 x 480 is three quarters of the largest 1736 x 640 size.
    EXPECT_EQ (editor->getWidth(), 1302);
    EXPECT_EQ (editor->getHeight(), 480);

    // Seven faceplate components and the framework's corner resizer, in front.
    ASSERT_EQ (editor->getNumChildComponents(), 8);
    // Index 7 is the last child added, which JUCE paints in front of the other seven.
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (editor->getChildComponent (7)), nullptr);
    EXPECT_EQ (controls.meterSwitch->getName(), "meter");

    // The resizer is the only child allowed to be hidden.
    for (auto* child : editor->getChildren())
        EXPECT_TRUE (child->isVisible() || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr);

    // Mouse events on the meter window and the lamp fall through to the plate.
    for (juce::Component* c : { (juce::Component*) controls.vuMeter, (juce::Component*) controls.pilotLamp })
    {
        // Both flags start true, so the check also fails if the getter leaves them unwritten.
        bool self = true, children = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}

TEST_F (EditorTest, LaysOutEveryComponentOnItsPrintedPlaceAtEachSize)
{
    // Resizing triggers a new layout, so each case checks the boxes the editor computes for that
    // size.
    for (const auto& expected : layoutCases)
    {
        SCOPED_TRACE (juce::String (expected.width) + " x " + juce::String (expected.height));
        editor->setSize (expected.width, expected.height);

        EXPECT_EQ (controls.limitToggle->getBounds(), expected.limitToggle);
        EXPECT_EQ (controls.pilotLamp->getBounds(), expected.pilotLamp);
        EXPECT_EQ (controls.gainKnob->getBounds(), expected.gainKnob);
        EXPECT_EQ (controls.vuMeter->getBounds(), expected.vuMeter);
        EXPECT_EQ (controls.meterSwitch->getBounds(), expected.meterSwitch);
        EXPECT_EQ (controls.peakReductionKnob->getBounds(), expected.peakReductionKnob);
        EXPECT_EQ (controls.powerToggle->getBounds(), expected.powerToggle);
    }
}

// With a width of 1736 and a height of 320, the gain knob's x and width match the 1736 case (358,
// 231), while its y and height match the 320 case (148, 128).
TEST_F (EditorTest, OffAspectSizeStretchesTheLayoutOnBothAxes)
{
    // A host that ignores the constrainer: the boxes follow each axis alone.
    editor->setBounds (0, 0, 1736, 320);
    EXPECT_EQ (controls.gainKnob->getBounds(), juce::Rectangle<int> (358, 148, 231, 128));
    EXPECT_EQ (controls.gainKnob->getBounds().withZeroOrigin(), controls.peakReductionKnob->getBounds().withZeroOrigin());
    EXPECT_EQ (controls.limitToggle->getWidth(), controls.powerToggle->getWidth());
}

TEST_F (EditorTest, ConstrainerHoldsTheSizeLimitsAndTheAspectRatio)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 868);
    EXPECT_EQ (constrainer->getMinimumHeight(), 320);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1736);
    EXPECT_EQ (constrainer->getMaximumHeight(), 640);
    // The expected value is the float quotient widened to double, so exact equality holds only if
    // the constrainer's ratio was also computed in float.
    EXPECT_EQ (constrainer->getFixedAspectRatio(), (double) (1736.0f / 640.0f));

    // The requests are too large, too small, too wide, too tall, and in range but off the aspect
    // ratio.
    const juce::Rectangle<int> requests[] = { { 0, 0, 4000, 3000 }, { 0, 0, 10, 10 }, { 0, 0, 1500, 300 },
                                              { 0, 0, 900, 640 }, { 0, 0, 1100, 420 } };

    for (auto request : requests)
    {
        SCOPED_TRACE (request.toString());
        editor->setBoundsConstrained (request);
        const auto w = editor->getWidth();
        const auto h = editor->getHeight();
        EXPECT_GE (w, 868);
        EXPECT_LE (w, 1736);
        EXPECT_GE (h, 320);
        EXPECT_LE (h, 640);
        // Whole-pixel rounding of the width or the height moves the ratio by about 1/h or
        // 2.7125/h; at h = 320 the tolerance is 0.0085 + 0.0031 = 0.0116.
        EXPECT_NEAR ((double) w / (double) h, 2.7125, 2.7125 / (double) h + 1.0 / (double) h);
    }
}

TEST (EditorConstruction, ChangesNoParameterAndShowsTheirValues)
{
    // Counts parameter changes and gesture starts that reach the processor's listeners.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        int changes = 0, gestures = 0;
    };

    OmbrelAudioProcessor processor;
    Recorder recorder;
    processor.addListener (&recorder);

    juce::Array<float> before;
    for (auto* p : processor.getParameters())
        before.add (p->getValue());

    {
        // The inner scope destroys the editor before the counts are checked, so teardown must not
        // touch a parameter either.
        OmbrelAudioProcessorEditor editor (processor);
        const auto c = findControls (editor);
        ASSERT_NE (c.gainKnob, nullptr);

        // These are the parameter defaults as the controls show them: gain 50, peak reduction 35,
        // meter switch 1, limit off, power on.
        EXPECT_EQ (c.gainKnob->getValue(), 50.0);
        EXPECT_EQ (c.peakReductionKnob->getValue(), 35.0);
        EXPECT_EQ (c.meterSwitch->getValue(), 1.0);
        EXPECT_FALSE (c.limitToggle->getToggleState());
        EXPECT_TRUE (c.powerToggle->getToggleState());

        // Knobs sweep 280 degrees about straight up, the meter switch 124,
        // and neither wraps past its end.
        for (auto* knob : { c.gainKnob, c.peakReductionKnob })
        {
            const auto rotary = knob->getRotaryParameters();
            EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::degreesToRadians (-140.0f));
            EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::degreesToRadians (140.0f));
            EXPECT_TRUE (rotary.stopAtEnd);
            EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        }

        // A sweep of -62 to 62 degrees gives the switch its 124 degrees; an interval of 1 keeps
        // the switch on whole positions.
        const auto switchRotary = c.meterSwitch->getRotaryParameters();
        EXPECT_FLOAT_EQ (switchRotary.startAngleRadians, juce::degreesToRadians (-62.0f));
        EXPECT_FLOAT_EQ (switchRotary.endAngleRadians, juce::degreesToRadians (62.0f));
        EXPECT_TRUE (switchRotary.stopAtEnd);
        EXPECT_EQ (c.meterSwitch->getInterval(), 1.0);
    }

    EXPECT_EQ (recorder.changes, 0);
    EXPECT_EQ (recorder.gestures, 0);

    // Exact comparison catches even a tiny drift caused by a value passing through a slider and
    // back.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (processor.getParameters()[i]->getValue(), before[i]);

    processor.removeListener (&recorder);
}

TEST (EditorConstruction, ANewEditorStartsAtTheInitialSizeWithTheCurrentValues)
{
    OmbrelAudioProcessor processor;

    {
        // The first editor is enlarged and parameters change while it exists; the second editor
        // must ignore the size but show the values.
        OmbrelAudioProcessorEditor first (processor);
        first.setSize (1736, 640);
        setParameter (processor, ParameterIDs::gain, 80.0f);
        setParameter (processor, ParameterIDs::power, 0.0f);
    }

    OmbrelAudioProcessorEditor second (processor);
    const auto c = findControls (second);
    ASSERT_NE (c.gainKnob, nullptr);
    EXPECT_EQ (second.getWidth(), 1302);
    EXPECT_EQ (second.getHeight(), 480);
    // The tolerance allows for the round trip through the normalised 0 to 1 range.
    EXPECT_NEAR (c.gainKnob->getValue(), 80.0, 1e-4);
    EXPECT_FALSE (c.powerToggle->getToggleState());
}

TEST_F (EditorTest, ParametersFollowTheControlsAndTheControlsFollowTheParameters)
{
    auto& apvts = processor.apvts;
    // Reads a parameter's plain value straight from the processor state.
    const auto raw = [&] (const char* id) { return apvts.getRawParameterValue (id)->load(); };

    // The checks follow immediately, with no message loop, so the attachment must update the
    // controls synchronously.
    setParameter (processor, ParameterIDs::gain, 12.5f);
    setParameter (processor, ParameterIDs::limitMode, 1.0f);
    EXPECT_NEAR (controls.gainKnob->getValue(), 12.5, 1e-4);
    EXPECT_TRUE (controls.limitToggle->getToggleState());

    // The limit toggle is on because of the setParameter call above, so one click turns it off.
    click (*controls.limitToggle);
    EXPECT_FALSE (controls.limitToggle->getToggleState());
    EXPECT_EQ (raw (ParameterIDs::limitMode), 0.0f);

    // Two clicks check that the power toggle writes both values, not just one direction.
    click (*controls.powerToggle);
    EXPECT_EQ (raw (ParameterIDs::power), 0.0f);
    click (*controls.powerToggle);
    EXPECT_EQ (raw (ParameterIDs::power), 1.0f);

    // Synchronous notification makes the attachment write meterMode before the next line reads it.
    controls.meterSwitch->setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIDs::meterMode), 2.0f);
}

TEST_F (EditorTest, DoubleClickAndAltClickReturnTheControlsToTheirDefaults)
{
    auto& apvts = processor.apvts;
    const auto raw = [&] (const char* id) { return apvts.getRawParameterValue (id)->load(); };

    // Each control starts away from its default, so a reset shows up as a change.
    setParameter (processor, ParameterIDs::gain, 90.0f);
    setParameter (processor, ParameterIDs::peakReduction, 3.0f);
    setParameter (processor, ParameterIDs::meterMode, 0.0f);

    doubleClick (*controls.gainKnob);
    doubleClick (*controls.meterSwitch);
    // Alt-click is the second reset gesture; it is tried on the knob that was not double-clicked.
    click (*controls.peakReductionKnob, juce::ModifierKeys::altModifier);

    EXPECT_EQ (raw (ParameterIDs::gain), 50.0f);
    EXPECT_EQ (raw (ParameterIDs::peakReduction), 35.0f);
    EXPECT_EQ (raw (ParameterIDs::meterMode), 1.0f);
}

TEST_F (EditorTest, A250PixelDragCoversTheWholeRangeAndHoldsAtTheEnd)
{
    auto& apvts = processor.apvts;
    const auto gain = [&] { return apvts.getRawParameterValue (ParameterIDs::gain)->load(); };
    auto& knob = *controls.gainKnob;
    const juce::Point<float> start (80.0f, 90.0f);

    struct Gesture
    {
        const char* name;
        float startValue;
        std::vector<juce::Point<float>> path;
        float expected;
    };

    // 250 pixels of movement span the full 0 to 100 range, with right and up adding together. For
    // example, "down 50" from 100 gives 100 - 50 / 250 × 100 = 80, and "right 125" from 0 gives
    // 50.
    const Gesture gestures[] = {
        { "right 250", 0.0f, { { 180.0f, 90.0f }, { 330.0f, 90.0f } }, 100.0f },
        { "up 250", 0.0f, { { 80.0f, -160.0f } }, 100.0f },
        { "125 each way", 0.0f, { { 205.0f, -35.0f } }, 100.0f },
        { "right 125", 0.0f, { { 205.0f, 90.0f } }, 50.0f },
        { "past the end", 0.0f, { { 700.0f, 90.0f } }, 100.0f },
        { "left 125 and down 125", 100.0f, { { -45.0f, 90.0f }, { -45.0f, 215.0f } }, 0.0f },
        { "down 50", 100.0f, { { 80.0f, 140.0f } }, 80.0f },
    };

    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        // Every gesture starts from a known value, independent of the one before it.
        setParameter (processor, ParameterIDs::gain, gesture.startValue);
        drag (knob, start, gesture.path);
        // 0.011 tolerates slider interval rounding.
        EXPECT_NEAR (gain(), gesture.expected, 0.011f);
    }

    // Dragging brackets the change with a gesture, so hosts record automation.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Counts gesture begins and ends separately through one counter expression.
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int begins = 0, ends = 0;
    } counter;

    auto* parameter = apvts.getParameter (ParameterIDs::gain);
    parameter->addListener (&counter);
    // A single 20-pixel drag must produce exactly one begin and one end.
    drag (knob, start, { { 100.0f, 90.0f } });
    parameter->removeListener (&counter);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
}

TEST_F (EditorTest, BackgroundCropCoversTheEditorAtEverySize)
{
    for (const auto& size : layoutCases)
    {
        SCOPED_TRACE (juce::String (size.width));
        editor->setSize (size.width, size.height);
        // The editor is rendered at the current size, including the background crop.
        const auto image = renderComponent (*editor);

        // The picture has no alpha channel and the crop lies inside it, so
        // the whole editor is covered.
        for (int y = 0; y < size.height; y += 7)
            for (int x = 0; x < size.width; x += 7)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
    }
}

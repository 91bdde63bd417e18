// Steady-state drawing cost of the faceplate editor, with the software
// renderer that JUCE uses on Linux: one frame of the whole editor at the
// initial and the largest size, and the repaints that the meter (every 16 ms)
// and the lamp (every 33 ms) ask for. Neither is opaque, so their repaint
// redraws the faceplate beneath them too; that is what is timed here, by
// painting the editor clipped to the component's box, as the framework does.
//
// Prints milliseconds per frame and the share of one core that 62 meter
// frames and 30 lamp frames per second cost.

#include "PluginEditor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>

namespace
{
// Runs the paint until about the given time has passed (after a warm-up) and
// returns the mean milliseconds per frame.
double timeFrames (const std::function<void()>& paintOnce, double seconds = 1.5)
{
    for (int i = 0; i < 3; ++i)
        paintOnce();

    const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
    const auto start = juce::Time::getHighResolutionTicks();
    int frames = 0;
    double elapsed = 0.0;

    do
    {
        paintOnce();
        ++frames;
        elapsed = (double) (juce::Time::getHighResolutionTicks() - start) / ticksPerSecond;
    } while (elapsed < seconds);

    return elapsed * 1000.0 / frames;
}

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ComponentType*> (child))
            return c;

    return nullptr;
}

double paintRegion (OmbrelAudioProcessorEditor& editor, juce::Image& target, juce::Rectangle<int> region)
{
    return timeFrames ([&]
    {
        juce::Graphics g (target);
        g.reduceClipRegion (region);
        editor.paintEntireComponent (g, true);
    });
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    OmbrelAudioProcessor processor;

    // Opening the window: each editor decodes its six pictures on the
    // message thread before it shows.
    const auto opening = timeFrames ([&] { OmbrelAudioProcessorEditor transient (processor); }, 3.0);
    std::printf ("%-44s %10.3f ms\n", "editor construction (six pictures decoded)", opening);

    OmbrelAudioProcessorEditor editor (processor);

    auto* meter = findChild<VuMeter> (editor);
    auto* lamp = findChild<PilotLamp> (editor);

    if (meter == nullptr || lamp == nullptr)
        return 1;

    // A busy display: most segments lit, some hot, the lamp well lit.
    processor.gainReductionDb = 17.0f;
    juce::Random random (1);
    auto clock = meter->getLastTicks();

    for (int i = 0; i < 120; ++i)
    {
        clock += juce::Time::getHighResolutionTicksPerSecond() * 16 / 1000;
        meter->advance (clock, random);
        lamp->advance (random);
    }

    std::printf ("%-44s %10s %12s\n", "frame", "ms/frame", "core share");

    for (const auto& [w, h] : { std::pair { 1302, 480 }, std::pair { 1736, 640 } })
    {
        editor.setSize (w, h);
        juce::Image target (juce::Image::ARGB, w, h, true);

        const auto whole = paintRegion (editor, target, editor.getLocalBounds());
        const auto meterRepaint = paintRegion (editor, target, meter->getBounds());
        const auto lampRepaint = paintRegion (editor, target, lamp->getBounds());

        juce::Image meterOnly (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
        const auto meterPaint = timeFrames ([&]
        {
            juce::Graphics g (meterOnly);
            meter->paint (g);
        });

        const auto size = juce::String (w) + "x" + juce::String (h);
        const auto line = [] (const juce::String& name, double ms, double perSecond)
        {
            if (perSecond > 0.0)
                std::printf ("%-44s %10.3f %11.2f%%\n", name.toRawUTF8(), ms, ms * perSecond / 10.0);
            else
                std::printf ("%-44s %10.3f %12s\n", name.toRawUTF8(), ms, "-");
        };

        line ("whole editor " + size, whole, 0.0);
        line ("meter repaint (with faceplate) " + size, meterRepaint, 62.0);
        line ("  of which the meter's own paint", meterPaint, 62.0);
        line ("lamp repaint (with faceplate) " + size, lampRepaint, 30.0);
        std::printf ("%-44s %10s %11.2f%%\n", ("meter 62/s + lamp 30/s " + size).toRawUTF8(), "",
                     (meterRepaint * 62.0 + lampRepaint * 30.0) / 10.0);
    }

    return 0;
}

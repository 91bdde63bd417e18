#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// JUCE's own dispatch step (defined in its Linux messaging code); the unit
// tests are built without modal loops, so they call it directly to let the
// timers deliver their callbacks.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace EditorTestHelpers
{
// Runs the message loop until the condition holds or the time is up, and
// tells which. The limit is generous: CI machines can be slow and busy.
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }

    return true;
}

inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> downPosition, juce::ModifierKeys mods,
                                    int numberOfClicks = 1, bool wasDragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downPosition, now, numberOfClicks, wasDragged);
}

// Presses the left button at `from`, drags through each point in turn and
// releases at the last one, as the mouse would.
inline void drag (juce::Component& component, juce::Point<float> from, std::vector<juce::Point<float>> path,
                  juce::ModifierKeys extraMods = {})
{
    const auto held = extraMods.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEvent (component, from, from, held));

    for (auto p : path)
        component.mouseDrag (mouseEvent (component, p, from, held, 1, true));

    const auto last = path.empty() ? from : path.back();
    component.mouseUp (mouseEvent (component, last, from, extraMods, 1, ! path.empty()));
}

inline void click (juce::Component& component, juce::ModifierKeys extraMods = {})
{
    drag (component, component.getLocalBounds().getCentre().toFloat(), {}, extraMods);
}

inline void doubleClick (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    click (component);
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEvent (component, centre, centre, held, 2));
    component.mouseUp (mouseEvent (component, centre, centre, {}, 2));
    component.mouseDoubleClick (mouseEvent (component, centre, centre, {}, 2));
}

template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ComponentType*> (child))
            found.push_back (c);

    return found;
}

inline void setParameter (OmbrelAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace EditorTestHelpers

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's components, timers and image code expect the message manager to
// exist; the tests run on the thread that creates it, as the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

#include "PluginProcessor.h"
#include <gtest/gtest.h>

TEST (Processor, Placeholder) { OmbrelAudioProcessor p; EXPECT_EQ (p.getName(), "Ombrel"); }

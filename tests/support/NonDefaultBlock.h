#pragma once

// A saved state block whose five values all differ from their defaults,
// exactly as the processor saves it, for programs that link the plug-in code.
#include "PluginProcessor.h"

inline juce::MemoryBlock nonDefaultBlock()
{
    OmbrelAudioProcessor processor;
    const auto xml = juce::parseXML (R"(<Ombrel_STATE><PARAM id="gain" value="42.37"/>)"
                                     R"(<PARAM id="limitMode" value="1"/><PARAM id="meterMode" value="2"/>)"
                                     R"(<PARAM id="peakReduction" value="12.5"/><PARAM id="power" value="0"/>)"
                                     R"(</Ombrel_STATE>)");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    processor.getStateInformation (block);
    return block;
}

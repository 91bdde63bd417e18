/*
 * Sets up the processor: stereo input and output buses, and a parameter state tree built from five
 * parameters (gain, peak reduction, limit, meter mode and power). It also reports fixed
 * host-facing facts: no MIDI, no tail and a single program. It accepts only bus layouts where the
 * input matches a mono or stereo output, and it provides the factory function that the plug-in
 * wrappers call.
 */
#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "PluginEditor.h"

// No undo manager is passed to the state tree, so parameter changes are not recorded for undo.
OmbrelAudioProcessor::OmbrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("Ombrel_STATE"), createParameterLayout())
{
}

OmbrelAudioProcessor::~OmbrelAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout OmbrelAudioProcessor::createParameterLayout()
{
    using namespace ParameterIDs;
    // Parameters are added in this order; the state tree creates each one under its identifier and
    // the shared version hint.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Both floats snap to 0.01 over 0..100 with the framework's linear mapping;
    // hosts then show two decimals and no unit.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { gain, versionHint },
                                                             "Gain",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f),
                                                             50.0f));
    // Under makeupLevelDb the gain default of 50 maps to exactly 0 dB. Under targetReduction this
    // default of 35 puts the threshold at 10 - 35 * 0.6 = -11 dB.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { peakReduction, versionHint },
                                                             "Peak Reduction",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f),
                                                             35.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { limitMode, versionHint },
                                                            "Limit",
                                                            false));
    // Index 1 is "Gain Reduction", the same mode that VuMeter shows before its first update
    // (meterMode = 1).
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { meterMode, versionHint },
                                                              "Meter",
                                                              juce::StringArray { "Output +10", "Gain Reduction", "Output +4" },
                                                              1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { power, versionHint },
                                                            "Power",
                                                            true));
    return layout;
}

const juce::String OmbrelAudioProcessor::getName() const { return "Ombrel"; }

void OmbrelAudioProcessor::releaseResources() {}

double OmbrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OmbrelAudioProcessor::acceptsMidi() const { return false; }
bool OmbrelAudioProcessor::producesMidi() const { return false; }

// The caller takes ownership of the returned editor.
juce::AudioProcessorEditor* OmbrelAudioProcessor::createEditor() { return new OmbrelAudioProcessorEditor (*this); }
bool OmbrelAudioProcessor::hasEditor() const { return true; }

// One unnamed program: hosts that insist on programs see a single fixed one.
int OmbrelAudioProcessor::getNumPrograms() { return 1; }
int OmbrelAudioProcessor::getCurrentProgram() { return 0; }
void OmbrelAudioProcessor::setCurrentProgram (int) {}
const juce::String OmbrelAudioProcessor::getProgramName (int) { return {}; }
void OmbrelAudioProcessor::changeProgramName (int, const juce::String&) {}

bool OmbrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing bus counts as the disabled (empty) set, which never matches.
    const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                          : layouts.getMainOutputChannelSet();
    // The output must be mono or stereo. A layout with no output bus is rejected here.
    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                        : layouts.getMainInputChannelSet();
    // The input must match the output exactly. Mono in with mono out passes, but mono in with
    // stereo out fails. An absent input bus is disabled, so it never equals an accepted output.
    return mainInput == mainOutput;
}

// The framework's wrappers call this to create each plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OmbrelAudioProcessor();
}

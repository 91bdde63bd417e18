/*
 * Checks what OmbrelAudioProcessor declares to a host: which bus layouts it accepts, its fixed
 * answers about MIDI, programs, latency and naming, and its five parameters with their IDs, names,
 * ranges, defaults and order. It also shows that two instances share no state. Each test builds
 * its own processor and queries it directly. None of them prepares the processor or processes
 * audio, so the meters keep their rest values.
 */
#include "ParameterIDs.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// A layout with optional main buses; an absent bus is not listed at all.
juce::AudioProcessor::BusesLayout makeLayout (std::optional<Set> input, std::optional<Set> output)
{
    // A BusesLayout starts with no buses, so a nullopt leaves the bus out entirely. A disabled
    // set, by contrast, is added but carries no channels.
    juce::AudioProcessor::BusesLayout layout;
    if (input)
        layout.inputBuses.add (*input);
    if (output)
        layout.outputBuses.add (*output);
    return layout;
}
} // namespace

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoMainBuses)
{
    struct Row
    {
        const char* name;
        std::optional<Set> input, output;
        bool supported;
    };

    // Only equal mono or stereo pairs pass. Two discrete channels have the same count as stereo
    // yet are refused, so the check compares channel sets, not channel counts.
    const Row rows[] = {
        { "mono in, mono out", Set::mono(), Set::mono(), true },
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "no input bus, stereo out", std::nullopt, Set::stereo(), false },
        { "no input bus, mono out", std::nullopt, Set::mono(), false },
        { "disabled input, stereo out", Set::disabled(), Set::stereo(), false },
        { "disabled input, mono out", Set::disabled(), Set::mono(), false },
        { "stereo in, no output bus", Set::stereo(), std::nullopt, false },
        { "stereo in, disabled output", Set::stereo(), Set::disabled(), false },
        { "disabled both", Set::disabled(), Set::disabled(), false },
        { "two discrete channels", Set::discreteChannels (2), Set::discreteChannels (2), false },
        { "one discrete channel", Set::discreteChannels (1), Set::discreteChannels (1), false },
        { "LCR", Set::createLCR(), Set::createLCR(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    };

    OmbrelAudioProcessor processor;
    for (const auto& row : rows)
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (row.input, row.output)), row.supported) << row.name;

    // Buses after the first are not looked at.
    auto withSidechain = makeLayout (Set::stereo(), Set::stereo());
    // An extra 5.1 input bus is still accepted, because only the first bus in each direction is
    // checked.
    withSidechain.inputBuses.add (Set::create5point1());
    EXPECT_TRUE (processor.isBusesLayoutSupported (withSidechain));

    // The default layout is stereo in and out, both buses enabled.
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    // setBusesLayout goes through the same check, taking the mono pair and refusing the mismatched
    // one.
    EXPECT_TRUE (processor.setBusesLayout (makeLayout (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.setBusesLayout (makeLayout (Set::mono(), Set::stereo())));
}

TEST (Processor, GivesItsFixedAnswers)
{
    OmbrelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Ombrel");
    EXPECT_EQ (processor.getAlternateDisplayNames(), juce::StringArray ("Ombrel"));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Out-of-range and negative indices are included: each falls back to program 0, and names stay
    // empty even after a rename.
    for (const auto index : { 0, 1, 7, -1 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), juce::String());
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getProgramName (index), juce::String());
    }

    // Never prepared: the meters read rest values.
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (processor.outputLevelDb.load(), -100.0f);

    // The factory hands over ownership, which the unique_ptr takes so the instance is deleted at
    // the end of the test.
    std::unique_ptr<juce::AudioProcessor> fromFactory (createPluginFilter());
    ASSERT_NE (fromFactory, nullptr);
    EXPECT_NE (dynamic_cast<OmbrelAudioProcessor*> (fromFactory.get()), nullptr);
}

TEST (Processor, DeclaresTheFiveParametersInOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        float defaultValue;
        int numSteps; // 0: continuous, checked through its range below
        juce::StringArray items;
    };

    // Rows follow parameter-index order, which the loop below matches against getParameters.
    const Row rows[] = {
        { ParameterIDs::gain, "Gain", 50.0f, 0, {} },
        { ParameterIDs::peakReduction, "Peak Reduction", 35.0f, 0, {} },
        { ParameterIDs::limitMode, "Limit", 0.0f, 2, {} },
        { ParameterIDs::meterMode, "Meter", 1.0f, 3, { "Output +10", "Gain Reduction", "Output +4" } },
        { ParameterIDs::power, "Power", 1.0f, 2, {} },
    };

    OmbrelAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 5);
    EXPECT_EQ (processor.apvts.state.getType().toString(), "Ombrel_STATE");

    for (int index = 0; index < 5; ++index)
    {
        const auto& row = rows[index];
        SCOPED_TRACE (row.id);
        // The cast to RangedAudioParameter gives access to the ID and range conversions that the
        // plain parameter type lacks.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (param->getParameterIndex(), index);
        if (row.numSteps != 0)
            EXPECT_EQ (param->getNumSteps(), row.numSteps);
        EXPECT_EQ (processor.apvts.getParameter (row.id), param);
        EXPECT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);
        // Converting the normalised default back to the real range must give the same default as
        // the raw value.
        EXPECT_EQ (param->convertFrom0to1 (param->getDefaultValue()), row.defaultValue);

        // Only the meter parameter is a choice here, so the item lists in the other rows are never
        // compared.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            EXPECT_EQ (choice->choices, row.items);
    }

    // The two floats: 0 to 100, linear, snapped to 0.01, shown with two decimals.
    for (const auto* id : { ParameterIDs::gain, ParameterIDs::peakReduction })
    {
        SCOPED_TRACE (id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (id));
        ASSERT_NE (param, nullptr);
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 100.0f);
        EXPECT_EQ (range.interval, 0.01f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (0.25f), 25.0f);
        // With a 0.01 interval, 0.123456 maps to 12.3456 and snaps to 12.35.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (0.123456f), 12.35f);
        EXPECT_EQ (param->getCurrentValueAsText(), id == ParameterIDs::gain ? "50.00" : "35.00");
    }

    // Switches and the choice land on whole values whatever a host sends.
    auto* limit = processor.apvts.getParameter (ParameterIDs::limitMode);
    auto* meter = processor.apvts.getParameter (ParameterIDs::meterMode);
    // A two-step switch rounds 0.7 up to 1. The three-item choice maps 0.9 to 0.9 * 2 = 1.8, which
    // rounds to index 2.
    limit->setValueNotifyingHost (0.7f);
    meter->setValueNotifyingHost (0.9f);
    EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIDs::limitMode)->load(), 1.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIDs::meterMode)->load(), 2.0f);
    // An unknown ID gives a null pointer rather than any default.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("unknown"), nullptr);
}

TEST (Processor, InstancesAreIndependent)
{
    OmbrelAudioProcessor a, b;
    // 0.8 normalised on the linear 0 to 100 range is 80.
    a.apvts.getParameter (ParameterIDs::gain)->setValueNotifyingHost (0.8f);
    a.apvts.getParameter (ParameterIDs::power)->setValueNotifyingHost (0.0f);
    a.gainReductionDb = 12.0f;

    EXPECT_EQ (a.apvts.getRawParameterValue (ParameterIDs::gain)->load(), 80.0f);
    EXPECT_EQ (b.apvts.getRawParameterValue (ParameterIDs::gain)->load(), 50.0f);
    EXPECT_EQ (b.apvts.getRawParameterValue (ParameterIDs::power)->load(), 1.0f);
    EXPECT_EQ (b.gainReductionDb.load(), 0.0f);

    // A processor destroyed straight after construction, never prepared.
    auto unprepared = std::make_unique<OmbrelAudioProcessor>();
    // Destroying the processor at once checks that teardown copes with state that was never
    // prepared.
    unprepared.reset();
}

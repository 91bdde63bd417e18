#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "LevelingModel.h"

#include <atomic>
#include <vector>

// The colouring state of one channel's saturation stage.
struct ChannelState
{
    float toneState = 0.0f;
    float biasState = 0.0f;
};

class OmbrelAudioProcessor : public juce::AudioProcessor
{
public:
    OmbrelAudioProcessor();
    ~OmbrelAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

private:
    double currentSampleRate = 44100.0;
    float detectorEnvelope = 0.0f;
    float fastReduction = 0.0f;
    float mediumReduction = 0.0f;
    float slowReduction = 0.0f;
    float opticalMemory = 0.0f;
    float outputMeanSquare = 0.0f;
    bool limitEnabled = false;
    std::vector<ChannelState> channelStates;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> peakReductionSmoothed;
    juce::dsp::StateVariableTPTFilter<float> inputHighPass;
    juce::dsp::StateVariableTPTFilter<float> outputLowPass;

public:
    // Meter values, written once per block by the audio thread and read by the
    // editor's timers on the message thread.
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> outputLevelDb { -100.0f };

private:
    // Audio-path helpers, after the members above so that their order stays.
    int preparedChannels = 0;                         // output channels of the last prepareToPlay
    LevelingModel::Coefficients coefficients {};      // one-pole coefficients for currentSampleRate
    LevelingModel::SaturationConstants saturation {}; // the two constant tanh values
    juce::AudioBuffer<float> dryCopy;                 // sized by prepareToPlay, grown only for longer blocks
    juce::AudioBuffer<float> sampleGains;             // per sample: reduction gain, makeup gain, mix

    void returnSignalStateToRest() noexcept;

    friend struct AudioPathProbe; // tests read the signal state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrelAudioProcessor)
};

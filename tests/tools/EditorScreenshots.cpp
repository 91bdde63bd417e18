// Saves pictures of the faceplate editor for review: its three design sizes,
// power on and off, each meter mode, and a strip of frames of the meter and
// lamp moving under a test signal. Time is simulated: the audio is processed
// and the meter and lamp are stepped exactly as their timers would at 16 ms
// and 33 ms, so every run gives the same pictures, fast and without a display.
//
// Usage: OmbrelScreenshots <output directory>

#include "ParameterIDs.h"
#include "PluginEditor.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

class Rig
{
public:
    Rig()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        editor = std::make_unique<OmbrelAudioProcessorEditor> (processor);

        for (auto* child : editor->getChildren())
        {
            if (auto* m = dynamic_cast<VuMeter*> (child))
                meter = m;
            if (auto* l = dynamic_cast<PilotLamp*> (child))
                lamp = l;
        }

        jassert (meter != nullptr && lamp != nullptr);
        clock = meter->getLastTicks();
    }

    ~Rig()
    {
        editor.reset();
        processor.releaseResources();
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // Runs the signal for the given time while the meter ticks every 16 ms
    // and the lamp every 33 ms.
    void run (double seconds, const std::function<float (double)>& signal)
    {
        const auto tickSeconds = 0.016;
        const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
        const auto steps = (int) std::ceil (seconds / tickSeconds);

        for (int step = 0; step < steps; ++step)
        {
            const auto end = elapsed + tickSeconds;

            while ((double) samplesDone / sampleRate < end)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);

                for (int i = 0; i < blockSize; ++i)
                {
                    const auto value = signal ((double) (samplesDone + i) / sampleRate);
                    buffer.setSample (0, i, value);
                    buffer.setSample (1, i, value);
                }

                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);
                samplesDone += blockSize;
            }

            clock += (juce::int64) (tickSeconds * ticksPerSecond);
            meter->advance (clock, random);
            elapsed += tickSeconds;

            while (lampTime + 0.033 <= elapsed)
            {
                lampTime += 0.033;
                lamp->advance (random);
            }
        }
    }

    bool save (const juce::File& directory, const juce::String& name, int width, int height)
    {
        editor->setSize (width, height);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = directory.getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            return false;

        std::printf ("%s (%d x %d): gain reduction %.1f dB, output %.1f dBFS\n",
                     file.getFullPathName().toRawUTF8(), width, height,
                     (double) processor.gainReductionDb.load(), (double) processor.outputLevelDb.load());
        return true;
    }

    OmbrelAudioProcessor processor;
    std::unique_ptr<OmbrelAudioProcessorEditor> editor;
    VuMeter* meter = nullptr;
    PilotLamp* lamp = nullptr;

private:
    juce::Random random { 20261214 };
    juce::int64 clock = 0;
    juce::int64 samplesDone = 0;
    double elapsed = 0.0, lampTime = 0.0;
};

float silence (double) { return 0.0f; }

// A steady 1 kHz tone at the given level in dBFS.
std::function<float (double)> tone (float levelDb)
{
    const auto amplitude = juce::Decibels::decibelsToGain (levelDb);
    return [amplitude] (double t) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t); };
}

// Tone bursts, loud for 120 ms every 500 ms over a quiet bed: something for
// the needle to swing with and the peak marker to hold.
float bursts (double t)
{
    const auto phase = std::fmod (t, 0.5);
    const auto amplitude = phase < 0.12 ? 0.7f : 0.05f;
    return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "screenshots");
    directory.createDirectory();
    bool ok = true;

    // The three design sizes, at rest with the lamp lit.
    {
        Rig rig;
        rig.run (1.5, silence);
        ok &= rig.save (directory, "faceplate-1736x640", 1736, 640);
        ok &= rig.save (directory, "faceplate-1302x480", 1302, 480);
        ok &= rig.save (directory, "faceplate-868x320", 868, 320);
    }

    // Power off: the display dims to its faint glow and the lamp goes dark.
    {
        Rig rig;
        rig.run (0.5, tone (-12.0f));
        rig.setParameter (ParameterIDs::power, 0.0f);
        rig.setParameter (ParameterIDs::limitMode, 1.0f);
        rig.run (1.5, tone (-12.0f));
        ok &= rig.save (directory, "power-off-1302x480", 1302, 480);
    }

    // Each meter mode under a steady tone, with the peak-reduction knob up.
    const std::pair<float, const char*> modes[] = { { 0.0f, "mode-output-plus10" },
                                                     { 1.0f, "mode-gain-reduction" },
                                                     { 2.0f, "mode-output-plus4" } };

    for (const auto& [mode, name] : modes)
    {
        Rig rig;
        rig.setParameter (ParameterIDs::meterMode, mode);
        rig.setParameter (ParameterIDs::peakReduction, 70.0f);
        rig.setParameter (ParameterIDs::gain, 60.0f);
        rig.run (1.5, tone (-10.0f));
        ok &= rig.save (directory, juce::String (name) + "-1302x480", 1302, 480);
    }

    // The meter moving: frames 64 ms apart through one burst and its decay,
    // on the output scale, where the needle swings widest.
    {
        Rig rig;
        rig.setParameter (ParameterIDs::meterMode, 2.0f);
        rig.run (1.0, bursts);

        for (int frame = 0; frame < 8; ++frame)
        {
            rig.run (0.064, bursts);
            ok &= rig.save (directory, "moving-" + juce::String (frame) + "-1302x480", 1302, 480);
        }
    }

    return ok ? 0 : 1;
}

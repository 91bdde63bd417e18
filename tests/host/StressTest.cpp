// Drives the built VST3 bundle the way a demanding host does, all at once:
// sample rates and channel layouts changing between preparations, block sizes
// changing from block to block, every parameter and Bypass automated at every
// block, state saved and restored (whole, damaged and hand-made) on a second
// thread while audio runs, the editor opened and closed on the message thread,
// and hostile signals. It checks what must hold through all of it: no crash or
// hang, finite output, output within the bound the signal path allows,
// parameters in range, exact state round trips, and no allocation or lock of
// our own on the audio thread. The figures of the run are printed at the end.
//
// Counts scale with OMBREL_STRESS_SCALE (default 1; the sanitizer builds use
// less); OMBREL_STRESS_FULL_STACKS=1 prints every recorded audio-thread stack
// in full. Nothing here depends on timing except a watchdog against hangs.

#include "StressHooks.h"
#include "support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <numeric>
#include <thread>

namespace
{
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int blockSizes[] = { 0, 1, 2, 7, 64, 511, 512, 4096 };
constexpr int numBlockSizes = (int) std::size (blockSizes);
constexpr int largestBlock = 4096;

const juce::String pluginModuleName = "Ombrel.so";
const juce::String privateDataMagic = "JUCEPrivateData";

// Functions of our own code. A lock or an allocation whose stack passes
// through one of these is ours; anything else on the audio thread is the
// framework's (its wrapper, its parameter listeners).
const juce::StringArray ownCodeMarkers { "OmbrelAudioProcessor", "HardwareLookAndFeel", "VuMeter", "PilotLamp",
                                         "LevelingModel", "createPluginFilter" };

double scale()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("OMBREL_STRESS_SCALE", "1");
    return juce::jlimit (0.05, 20.0, text.getDoubleValue() > 0.0 ? text.getDoubleValue() : 1.0);
}

int scaled (int count) { return std::max (1, juce::roundToInt (count * scale())); }

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, OMBREL_VST3_BUNDLE);

    if (types.isEmpty())
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
}

bool setLayout (juce::AudioPluginInstance& instance, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return instance.setBusesLayout (layout);
}

// A JUCE application ignores X errors: JUCE installs a handler that does so
// for applications, and only for them. This test binary is no application, so
// Xlib's default handler would end the process at the first error; and on a
// bare Xvfb without a window manager there is one at the first window, whose
// window-manager atoms JUCE looks up without creating them. Behave like a
// host application and count them instead.
std::atomic<int> xErrors { 0 };

void ignoreXErrorsLikeAnApplication()
{
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { ++xErrors; return 0; });
    }
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
// The bound on every output sample.
//
// Before the output low-pass each sample is the crossfade (w - d) x mix + d of
// the wet sample w and the dry input d, with mix between 0 and 1, so it lies
// between w and d: its size is at most max(|w|, |d|). The wet sample is
// (tanh(a) - tanh(0.04725)) / 1.14 for some a, so it lies strictly between
// -(1 + tanh 0.04725) / 1.14 = -0.9186 and (1 - tanh 0.04725) / 1.14 = 0.8358,
// whatever the input, gain or reduction. The output low-pass (a second-order
// Butterworth state-variable filter at min(0.45 fs, 36 kHz)) then turns a
// bounded input into an output bounded by the sum of |h[k]| x bound[n - k]
// over its impulse response h. That sum of |h| is its worst-case gain, the
// overshoot included: 2.04 at 0.45 fs (22.05 to 48 kHz), 1.61 at 96 kHz and
// 1.17 at 192 kHz. A bypassed block passes its input unchanged.
const double wetBound = (1.0 + std::tanh (0.04725)) / 1.14;

// Rounding of the filter and the crossfade in 32-bit float.
constexpr double relativeSlack = 1.0e-3;
constexpr double absoluteSlack = 1.0e-5;

class OutputBound
{
public:
    void prepare (double sampleRate, int numChannels)
    {
        const auto cutoff = std::min (sampleRate * 0.45, 36000.0);
        const auto g = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        const auto r2 = std::sqrt (2.0);
        const auto h = 1.0 / (1.0 + r2 * g + g * g);

        std::vector<double> response;
        double s1 = 0.0, s2 = 0.0;

        for (int n = 0; n < 16384; ++n)
        {
            const auto x = n == 0 ? 1.0 : 0.0;
            const auto highPass = h * (x - s1 * (g + r2) - s2);
            const auto bandPass = highPass * g + s1;
            s1 = highPass * g + bandPass;
            const auto lowPass = bandPass * g + s2;
            s2 = bandPass * g + lowPass;
            response.push_back (std::abs (lowPass));
        }

        // Keep the taps up to where the rest is negligible; the rest is added
        // as a whole, times the largest bound ever seen.
        auto tail = 0.0;
        auto length = (int) response.size();

        while (length > 1 && tail + response[(size_t) length - 1] < 1.0e-12)
            tail += response[(size_t) --length];

        taps.assign (response.begin(), response.begin() + length);
        tailGain = tail;
        worstCaseGain = std::accumulate (taps.begin(), taps.end(), tail);

        histories.assign ((size_t) numChannels, std::vector<double> (taps.size(), 0.0));
        scratch.assign (taps.size() + (size_t) largestBlock, 0.0);
        largestEver = wetBound;
    }

    double gain() const noexcept { return worstCaseGain; }

    // The pre-low-pass bound of an input sample: the crossfade lies between
    // the wet sample and the input.
    static double processedBound (float input) noexcept
    {
        return std::isfinite (input) ? std::max (wetBound, (double) std::abs (input)) : wetBound;
    }

    // A block the plug-in processed: checks each output sample against the
    // bound and moves the history on. Returns the worst ratio of output to
    // bound (above 1 is a violation).
    double checkProcessed (int channel, const float* input, const float* output, int numSamples)
    {
        auto& history = histories[(size_t) channel];
        const auto numTaps = (int) taps.size();
        fillScratch (history, input, numSamples);

        auto worst = 0.0;

        for (int n = 0; n < numSamples; ++n)
        {
            auto sum = tailGain * largestEver;
            const auto* newest = scratch.data() + numTaps + n;

            for (int k = 0; k < numTaps; ++k)
                sum += taps[(size_t) k] * newest[-k];

            const auto allowed = sum * (1.0 + relativeSlack) + absoluteSlack;
            worst = std::max (worst, (double) std::abs (output[n]) / allowed);
        }

        for (int i = 0; i < numTaps; ++i)
            history[(size_t) i] = scratch[(size_t) (numTaps + numSamples - 1 - i)];

        return worst;
    }

    // A block that may or may not have reached the filter (it came out
    // unchanged, as bypass leaves it, or held non-finite samples): the history
    // afterwards covers both cases.
    void mergeUncertain (int channel, const float* input, int numSamples)
    {
        auto& history = histories[(size_t) channel];
        const auto numTaps = (int) taps.size();
        fillScratch (history, input, numSamples);

        for (int i = 0; i < numTaps; ++i)
            history[(size_t) i] = std::max (history[(size_t) i], scratch[(size_t) (numTaps + numSamples - 1 - i)]);
    }

private:
    // scratch = the history, oldest first, then this block's bounds.
    void fillScratch (const std::vector<double>& history, const float* input, int numSamples)
    {
        const auto numTaps = (int) taps.size();

        for (int i = 0; i < numTaps; ++i)
            scratch[(size_t) i] = history[(size_t) (numTaps - 1 - i)];

        for (int n = 0; n < numSamples; ++n)
        {
            const auto bound = processedBound (input[n]);
            scratch[(size_t) (numTaps + n)] = bound;
            largestEver = std::max (largestEver, bound);
        }
    }

    std::vector<double> taps, scratch;
    std::vector<std::vector<double>> histories;
    double tailGain = 0.0, worstCaseGain = 1.0, largestEver = 1.0;
};

//==============================================================================
// The state chunk the VST3 wrapper hands a host: our state block, then the
// wrapper's trailer (a 64-bit zero, a value tree holding Bypass, the tree's
// 64-bit length, "JUCEPrivateData").
struct Chunk
{
    juce::MemoryBlock block;
    bool hasTrailer = false;
    bool bypass = false;
};

Chunk splitChunk (const juce::MemoryBlock& chunk)
{
    Chunk result;
    const auto size = chunk.getSize();
    const auto magicSize = (size_t) privateDataMagic.length();
    const auto* bytes = static_cast<const char*> (chunk.getData());

    if (size >= magicSize + 8 && juce::String (bytes + size - magicSize, magicSize) == privateDataMagic)
    {
        const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - magicSize - 8);

        if (treeSize + magicSize + 16 <= size)
        {
            const auto blockSize = size - magicSize - 16 - treeSize;
            result.hasTrailer = true;
            result.block.append (bytes, blockSize);
            const auto tree = juce::ValueTree::readFromData (bytes + blockSize + 8, treeSize);
            result.bypass = (bool) tree.getProperty ("Bypass", false);
            return result;
        }
    }

    result.block = chunk;
    return result;
}

juce::MemoryBlock makeChunk (const juce::MemoryBlock& block, bool bypass)
{
    juce::MemoryOutputStream out;
    out.write (block.getData(), block.getSize());
    out.writeInt64 (0);
    juce::MemoryOutputStream tree;
    juce::ValueTree privateData (privateDataMagic);
    privateData.setProperty ("Bypass", bypass, nullptr);
    privateData.writeToStream (tree);
    out.write (tree.getData(), tree.getDataSize());
    out.writeInt64 ((juce::int64) tree.getDataSize());
    out << privateDataMagic;
    return out.getMemoryBlock();
}

// The host's own state: the component's chunk and the controller's, base-64
// inside a small XML document.
juce::MemoryBlock componentChunkOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());

    return chunk;
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentChunk)
{
    juce::MemoryBlock result;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (componentChunk.toBase64Encoding());
        }

        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    }

    return result;
}

struct Values
{
    bool parsed = false;
    std::map<juce::String, double> byId;
};

Values valuesOf (const juce::MemoryBlock& block)
{
    Values values;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        values.parsed = true;

        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            // The first of duplicate ids is the child the framework keeps up to date.
            values.byId.emplace (param->getStringAttribute ("id"), param->getDoubleAttribute ("value"));
    }

    return values;
}

// Every value in its range and on its grid: the floats in steps of 0.01 from
// 0 to 100, the switches 0 or 1, the meter choice 0, 1 or 2.
juce::String rangeProblems (const Values& values)
{
    juce::String problems;
    const auto check = [&] (const char* id, double maximum, double step)
    {
        const auto found = values.byId.find (id);

        if (found == values.byId.end())
        {
            problems << id << " missing; ";
            return;
        }

        const auto v = found->second;
        const auto steps = v / step;

        if (! std::isfinite (v) || v < 0.0 || v > maximum || std::abs (steps - std::round (steps)) > 1.0e-3)
            problems << id << "=" << juce::String (v, 10) << "; ";
    };

    check ("gain", 100.0, 0.01);
    check ("peakReduction", 100.0, 0.01);
    check ("limitMode", 1.0, 1.0);
    check ("meterMode", 2.0, 1.0);
    check ("power", 1.0, 1.0);
    return problems;
}

//==============================================================================
enum class SignalKind
{
    silence,
    noise,
    dc,
    square,
    sine,
    huge,
    nonFinite
};

// Fills one block; hostile kinds come less often so that most of the run is
// ordinary programme material between them.
SignalKind fillSignal (juce::Random& random, float* const* channels, int numChannels, int numSamples, bool allowNonFinite)
{
    const auto roll = random.nextInt (100);
    const auto kind = roll < 10 ? SignalKind::silence
                    : roll < 35 ? SignalKind::noise
                    : roll < 45 ? SignalKind::dc
                    : roll < 65 ? SignalKind::square
                    : roll < 78 ? SignalKind::sine
                    : roll < 96 || ! allowNonFinite ? SignalKind::huge
                                                    : SignalKind::nonFinite;

    const auto dcLevel = random.nextBool() ? (random.nextBool() ? 1.0f : -1.0f) : random.nextFloat() * 2.0f - 1.0f;
    const auto period = 2 + random.nextInt (400);
    const auto phaseStep = 0.001f + random.nextFloat() * 3.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = channels[c];

        for (int n = 0; n < numSamples; ++n)
        {
            switch (kind)
            {
                case SignalKind::silence:   x[n] = 0.0f; break;
                case SignalKind::noise:     x[n] = random.nextFloat() * 2.0f - 1.0f; break;
                case SignalKind::dc:        x[n] = dcLevel; break;
                case SignalKind::square:    x[n] = (n / (period / 2 + 1)) % 2 == 0 ? 1.0f : -1.0f; break;
                case SignalKind::sine:      x[n] = std::sin (phaseStep * (float) n); break;
                case SignalKind::huge:      x[n] = random.nextBool() ? 1000.0f : -1000.0f; break;
                case SignalKind::nonFinite: x[n] = random.nextFloat() * 2.0f - 1.0f; break;
            }
        }
    }

    if (kind == SignalKind::nonFinite && numSamples > 0)
    {
        const auto channel = random.nextInt (numChannels);
        channels[channel][random.nextInt (numSamples)] = std::numeric_limits<float>::quiet_NaN();
        channels[random.nextInt (numChannels)][random.nextInt (numSamples)] = std::numeric_limits<float>::infinity();
        channels[random.nextInt (numChannels)][random.nextInt (numSamples)] = -std::numeric_limits<float>::infinity();
    }

    return kind;
}

bool allFinite (const float* const* channels, int numChannels, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            if (! std::isfinite (channels[c][n]))
                return false;

    return true;
}

//==============================================================================
struct Failures
{
    void add (const juce::String& kind, const juce::String& message)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (++counts[kind] <= 5)
            messages.add (kind + ": " + message);
    }

    std::mutex mutex;
    std::map<juce::String, int> counts;
    juce::StringArray messages;
};

struct Figures
{
    std::atomic<std::uint64_t> blocks { 0 }, frames { 0 }, bypassedBlocks { 0 }, nonFiniteBlocks { 0 };
    std::atomic<std::uint64_t> automationChanges { 0 }, saves { 0 }, restores { 0 }, damagedRestores { 0 };
    std::atomic<std::uint64_t> roundTrips { 0 }, editorCycles { 0 }, preparations { 0 };
    std::atomic<std::uint64_t> steadyAllocations { 0 }, firstSizeAllocations { 0 }, processCalls { 0 };
    std::array<std::atomic<std::uint64_t>, numBlockSizes> blocksBySize {};
    double worstBoundRatio = 0.0;
    double peakOutput = 0.0;
};

//==============================================================================
// One preparation: the audio thread, the state thread and the message
// thread's editor cycles, run together until each has done its share.
class Session
{
public:
    Session (juce::AudioPluginInstance& p, Figures& f, Failures& e, StressHooks::StackLog& locks,
             StressHooks::StackLog& allocations, std::uint64_t seed)
        : plugin (p), figures (f), failures (e), lockLog (locks), allocationLog (allocations),
          audioRandom ((juce::int64) seed), stateRandom ((juce::int64) seed + 1000), editorRandom ((juce::int64) seed + 2000)
    {
    }

    void run (double rate, int channels, int announcedMaximum)
    {
        sampleRate = rate;
        numChannels = channels;
        maximumBlock = announcedMaximum;

        // Preparing again at the same rate and size would be skipped by the
        // host; a layout change needs the component inactive.
        plugin.releaseResources();

        if (! setLayout (plugin, channels))
        {
            failures.add ("layout", "refused " + juce::String (channels) + " channels");
            return;
        }

        plugin.prepareToPlay (rate, announcedMaximum);
        ++figures.preparations;
        bound.prepare (rate, channels);

        stop = false;
        stateDone = false;
        audioBlocks = 0;

        std::thread audio ([this] { audioThread(); });
        std::thread state ([this] { stateThread(); });

        const auto blockQuota = (std::uint64_t) scaled (150);
        const auto editorQuota = scaled (2);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto watchdogMs = 240000.0 * std::max (1.0, scale());
        auto cycles = 0;

        while (! (audioBlocks >= blockQuota && stateDone && cycles >= editorQuota))
        {
            if (cycles < editorQuota)
            {
                editorCycle();
                ++cycles;
            }
            else
            {
                pump (10);
            }

            if (juce::Time::getMillisecondCounterHiRes() - start > watchdogMs)
            {
                failures.add ("hang", "a session at " + juce::String (rate) + " Hz did not finish in time");
                break;
            }
        }

        stop = true;

        // The state thread may still wait for the message thread's lock.
        while (! stateDone)
            pump (5);

        state.join();
        audio.join();
    }

private:
    //==========================================================================
    void audioThread()
    {
        StressHooks::warmUp();

        juce::AudioBuffer<float> input (numChannels, largestBlock), output (numChannels, largestBlock);
        juce::MidiBuffer midi;
        std::array<bool, numBlockSizes> seen {};
        auto previousNonFinite = false;

        auto sizes = std::vector<int>();

        for (int i = 0; i < numBlockSizes; ++i)
            if (blockSizes[i] <= maximumBlock)
                sizes.push_back (i);

        while (! stop || audioBlocks < (std::uint64_t) scaled (150))
        {
            if (stop && audioBlocks >= (std::uint64_t) scaled (150))
                break;

            // Its own share done, the audio thread keeps running at a gentler
            // pace until the state and editor work that overlaps it is done.
            if (audioBlocks >= (std::uint64_t) scaled (150))
                std::this_thread::sleep_for (std::chrono::milliseconds (2));

            const auto quiet = quietRequested.load();
            auto viaBypassCall = false;

            if (! quiet)
                viaBypassCall = automate();

            const auto sizeIndex = sizes[(size_t) audioRandom.nextInt ((int) sizes.size())];
            const auto numSamples = blockSizes[sizeIndex];
            const auto kind = fillSignal (audioRandom, input.getArrayOfWritePointers(), numChannels, numSamples,
                                          ! previousNonFinite);

            for (int c = 0; c < numChannels; ++c)
                output.copyFrom (c, 0, input, c, 0, numSamples);

            // A buffer that refers to the preallocated samples, made before
            // counting starts.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), numChannels, numSamples);

            std::size_t allocations = 0;
            {
                StressHooks::setLockLog (&lockLog);
                StressHooks::setAllocationLog (seen[(size_t) sizeIndex] ? &allocationLog : nullptr);
                AllocationCounter::Scope scope;

                if (viaBypassCall)
                    plugin.processBlockBypassed (block, midi);
                else
                    plugin.processBlock (block, midi);

                allocations = scope.allocations();
                StressHooks::setAllocationLog (nullptr);
                StressHooks::setLockLog (nullptr);
            }

            ++figures.processCalls;
            (seen[(size_t) sizeIndex] ? figures.steadyAllocations : figures.firstSizeAllocations) += allocations;
            seen[(size_t) sizeIndex] = true;

            checkBlock (input, output, numSamples, kind, previousNonFinite);
            previousNonFinite = kind == SignalKind::nonFinite;

            ++figures.blocks;
            ++figures.blocksBySize[(size_t) sizeIndex];
            figures.frames += (std::uint64_t) numSamples;
            ++audioBlocks;

            if (quiet)
                ++quietBlocks;
        }
    }

    // Random automation of all six parameters: most values anywhere in
    // 0..1, some at the ends, a few outside (a careless host). Bypass changes
    // less often, and now and then arrives as a bypassed process call.
    bool automate()
    {
        auto& random = audioRandom;
        auto* bypass = plugin.getBypassParameter();

        for (auto* parameter : plugin.getParameters())
        {
            if (parameter == bypass)
            {
                if (random.nextInt (8) == 0)
                {
                    parameter->setValue (random.nextBool() ? 1.0f : 0.0f);
                    ++figures.automationChanges;
                }

                continue;
            }

            const auto roll = random.nextInt (100);
            const auto value = roll < 80 ? random.nextFloat()
                             : roll < 95 ? (random.nextBool() ? 0.0f : 1.0f)
                                         : (random.nextBool() ? -0.5f : 1.5f);
            parameter->setValue (value);
            ++figures.automationChanges;
        }

        return random.nextInt (25) == 0;
    }

    void checkBlock (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples,
                     SignalKind kind, bool previousNonFinite)
    {
        if (numSamples == 0)
            return;

        const auto* const* in = input.getArrayOfReadPointers();
        const auto* const* out = output.getArrayOfReadPointers();

        if (kind == SignalKind::nonFinite)
        {
            ++figures.nonFiniteBlocks;

            for (int c = 0; c < numChannels; ++c)
                bound.mergeUncertain (c, in[c], numSamples);

            return;
        }

        if (! allFinite (out, numChannels, numSamples))
        {
            failures.add ("non-finite output", juce::String (previousNonFinite ? "right after a non-finite block, " : "")
                                                   + juce::String (numSamples) + " samples at " + juce::String (sampleRate) + " Hz");
            return;
        }

        auto unchanged = true;

        for (int c = 0; c < numChannels && unchanged; ++c)
            unchanged = std::equal (in[c], in[c] + numSamples, out[c]);

        for (int c = 0; c < numChannels; ++c)
        {
            if (unchanged)
            {
                bound.mergeUncertain (c, in[c], numSamples);
                continue;
            }

            const auto ratio = bound.checkProcessed (c, in[c], out[c], numSamples);
            figures.worstBoundRatio = std::max (figures.worstBoundRatio, ratio);

            for (int n = 0; n < numSamples; ++n)
                figures.peakOutput = std::max (figures.peakOutput, (double) std::abs (out[c][n]));

            if (ratio > 1.0)
                failures.add ("bound", "output " + juce::String (ratio, 3) + " times the bound at "
                                           + juce::String (sampleRate) + " Hz, block of " + juce::String (numSamples));
        }

        if (unchanged)
            ++figures.bypassedBlocks;
    }

    //==========================================================================
    void stateThread()
    {
        const auto quota = scaled (12);
        juce::MemoryBlock good;

        for (int op = 0; op < quota && ! stop; ++op)
        {
            juce::MemoryBlock saved;
            plugin.getStateInformation (saved);
            ++figures.saves;
            checkSaved (saved, "save during audio", false);

            if (good.isEmpty())
                good = saved;

            switch (op % 4)
            {
                case 0: roundTrip (saved); break;
                case 1: restore (saved); break;
                default: restoreDamaged (saved); restore (good); break;
            }
        }

        stateDone = true;
    }

    void restore (const juce::MemoryBlock& hostState)
    {
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
        ++figures.restores;
    }

    // What a save holds: every value a number in its range, on its grid.
    // After a damaged restore, a value that the restore left unchanged keeps
    // the damaged block's text in the tree (the framework rewrites only values
    // that changed, and the next load limits it to the range again), so there
    // the text only has to be a number.
    void checkSaved (const juce::MemoryBlock& hostState, const juce::String& context, bool textMayBeStale)
    {
        const auto chunk = splitChunk (componentChunkOf (hostState));
        const auto values = valuesOf (chunk.block);

        if (! chunk.hasTrailer)
            failures.add ("state", context + ": the chunk has no wrapper trailer");

        if (! values.parsed)
        {
            failures.add ("state", context + ": the saved block does not parse");
        }
        else if (textMayBeStale)
        {
            for (const auto& [id, value] : values.byId)
                if (! std::isfinite (value))
                    failures.add ("range", context + ": " + id + " saved as " + juce::String (value));
        }
        else if (const auto problems = rangeProblems (values); problems.isNotEmpty())
        {
            failures.add ("range", context + ": " + problems);
        }
    }

    // With automation paused: a saved state restores to exactly the same
    // bytes, and a hand-made state with random values comes back with those
    // values (the floats on their 0.01 grid) and its Bypass.
    void roundTrip (const juce::MemoryBlock& template_)
    {
        quietRequested = true;
        const auto startBlocks = quietBlocks.load();
        const auto waitStart = juce::Time::getMillisecondCounterHiRes();

        // Two whole blocks after the pause let the last automation through.
        while (quietBlocks < startBlocks + 2 && ! stop)
        {
            if (juce::Time::getMillisecondCounterHiRes() - waitStart > 60000.0)
            {
                failures.add ("hang", "the audio thread made no progress for a minute");
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        juce::MemoryBlock first, second;
        plugin.getStateInformation (first);
        restore (first);
        plugin.getStateInformation (second);
        figures.saves += 2;

        if (componentChunkOf (first) != componentChunkOf (second))
            failures.add ("round trip", "a saved state did not restore to the same bytes");

        // A state of our own making.
        const auto gain = stateRandom.nextInt (10001);
        const auto peakReduction = stateRandom.nextInt (10001);
        const auto limit = stateRandom.nextInt (2);
        const auto meter = stateRandom.nextInt (3);
        const auto power = stateRandom.nextInt (2);
        const auto bypass = stateRandom.nextBool();

        juce::XmlElement xml ("Ombrel_STATE");
        const auto addParam = [&xml] (const char* id, const juce::String& value)
        {
            auto* param = xml.createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
            param->setAttribute ("value", value);
        };
        addParam ("gain", juce::String (gain / 100) + "." + juce::String (gain % 100).paddedLeft ('0', 2));
        addParam ("limitMode", juce::String (limit));
        addParam ("meterMode", juce::String (meter));
        addParam ("peakReduction", juce::String (peakReduction / 100) + "." + juce::String (peakReduction % 100).paddedLeft ('0', 2));
        addParam ("power", juce::String (power));

        juce::MemoryBlock block, restoredState;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        restore (hostStateWith (template_, makeChunk (block, bypass)));
        plugin.getStateInformation (restoredState);
        ++figures.saves;

        const auto chunk = splitChunk (componentChunkOf (restoredState));
        const auto values = valuesOf (chunk.block);
        const auto near = [&values] (const char* id, double expected)
        {
            const auto found = values.byId.find (id);
            return found != values.byId.end() && std::abs (found->second - expected) < 1.0e-4;
        };

        if (! (near ("gain", gain / 100.0) && near ("peakReduction", peakReduction / 100.0) && near ("limitMode", limit)
               && near ("meterMode", meter) && near ("power", power) && chunk.bypass == bypass))
            failures.add ("round trip", "hand-made state came back different: "
                                            + juce::String::createStringFromData (chunk.block.getData(), (int) chunk.block.getSize()));

        // What the host was told of them, too (automation is paused).
        for (auto* parameter : plugin.getParameters())
        {
            const auto value = parameter->getValue();

            if (! (value >= 0.0f && value <= 1.0f))
                failures.add ("range", "after a restore the host sees " + parameter->getName (32) + " at " + juce::String (value));
        }

        ++figures.roundTrips;
        quietRequested = false;
    }

    // Damaged states, each restored while audio runs; afterwards every value
    // must still be in range. The trailer's length and value-tree bytes are
    // left whole: the framework's wrapper trusts them (see the report).
    void restoreDamaged (const juce::MemoryBlock& hostState)
    {
        const auto chunk = splitChunk (componentChunkOf (hostState));
        const auto trailer = makeChunk ({}, chunk.bypass);
        auto block = chunk.block;

        if (block.getSize() < 9)
        {
            failures.add ("state", "the saved block is too short");
            return;
        }

        const auto text = juce::String::createStringFromData (static_cast<const char*> (block.getData()) + 8,
                                                              (int) block.getSize() - 9);
        juce::MemoryBlock damaged;
        auto hostAddsTrailer = false;

        const auto withText = [&] (const juce::String& newText)
        {
            juce::MemoryOutputStream out;
            out.writeInt (0x21324356);
            out.writeInt ((int) newText.getNumBytesAsUTF8());
            out << newText;
            out.writeByte (0);
            return out.getMemoryBlock();
        };

        switch (stateRandom.nextInt (12))
        {
            case 0: // cut anywhere, the trailer included
            {
                auto whole = makeChunk (block, chunk.bypass);
                whole.setSize ((size_t) stateRandom.nextInt ((int) whole.getSize()));
                damaged = whole;
                break;
            }
            case 1: // bytes of the block changed
            {
                for (int i = 1 + stateRandom.nextInt (8); --i >= 0;)
                    block[stateRandom.nextInt ((int) block.getSize())] = (char) stateRandom.nextInt (256);

                damaged = makeChunk (block, chunk.bypass);
                break;
            }
            case 2: damaged = block; break;                         // no trailer
            case 3: damaged = trailer; break;                       // only the trailer
            case 4: damaged = withText (text.replace ("value=\"", "value=\"1e30")); hostAddsTrailer = true; break;
            case 5: damaged = withText (text.replace ("value=\"", "value=\"-")); break;
            case 6: damaged = withText (text.replace ("value=\"", "value=\"nan")); break;
            case 7: damaged = withText (text.replace ("Ombrel_STATE", "ombrel_state")); break;
            case 8: damaged = withText (text.replace ("<PARAM", "<PARAM id=\"gain\" value=\"7.5\"/><PARAM")); break;
            case 9: damaged = withText (text.substring (0, stateRandom.nextInt (text.length()))); break;
            case 10: // length field out of all proportion
            {
                block[4] = (char) 0xff;
                block[7] = (char) 0x7f;
                damaged = block;
                break;
            }
            default: // noise
            {
                damaged.setSize ((size_t) stateRandom.nextInt (600));

                for (size_t i = 0; i < damaged.getSize(); ++i)
                    damaged[(int) i] = (char) stateRandom.nextInt (256);

                break;
            }
        }

        // Damaged text behind an intact trailer, as a project file would hold it.
        if (hostAddsTrailer || stateRandom.nextInt (3) == 0)
            damaged = makeChunk (damaged, chunk.bypass);

        restore (hostStateWith (hostState, damaged));
        ++figures.damagedRestores;

        juce::MemoryBlock after;
        plugin.getStateInformation (after);
        ++figures.saves;
        checkSaved (after, "after a damaged restore", true);
    }

    //==========================================================================
    void editorCycle()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

        if (editor == nullptr)
        {
            failures.add ("editor", "no editor");
            return;
        }

        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (40);

        // Hosts resize their plug-in windows; the editor keeps its limits.
        editor->setSize (868 + editorRandom.nextInt (869), 320 + editorRandom.nextInt (321));
        pump (40);

        // JUCE 7's XEmbedComponent, the host side of the embedded window,
        // answers a resize of the plug-in's window with an asynchronous call
        // into itself that it does not cancel when it is deleted. Let those
        // calls run before the window goes, or the host, not the plug-in,
        // would crash.
        editor->removeFromDesktop();
        pump (40);
        editor.reset();
        pump (10);
        ++figures.editorCycles;
    }

    //==========================================================================
    juce::AudioPluginInstance& plugin;
    Figures& figures;
    Failures& failures;
    StressHooks::StackLog& lockLog;
    StressHooks::StackLog& allocationLog;
    juce::Random audioRandom, stateRandom, editorRandom;

    double sampleRate = 44100.0;
    int numChannels = 2;
    int maximumBlock = largestBlock;
    OutputBound bound;

    std::atomic<bool> stop { false }, stateDone { false }, quietRequested { false };
    std::atomic<std::uint64_t> audioBlocks { 0 }, quietBlocks { 0 };
};

//==============================================================================
struct StackReport
{
    std::size_t ownEvents = 0, frameworkEvents = 0;
    juce::StringArray lines;
};

// Sorts the recorded stacks into ours and the framework's and describes each
// by its innermost frames in the plug-in.
StackReport classify (const StressHooks::StackLog& log, StressHooks::Symbols& symbols)
{
    StackReport report;

    for (int i = 0; i < log.size(); ++i)
    {
        const auto& stack = log[i];
        auto ours = false;
        juce::StringArray names;

        for (int f = 0; f < stack.depth; ++f)
        {
            const auto name = symbols.describe (stack.frames[(size_t) f]);

            // The hooks' own frames and the allocator's.
            if (name.startsWith ("libc.so") || name.contains ("recordInto") || name.contains ("StressHooks")
                || name.contains ("noteAllocation") || name.contains ("AllocationCounter") || name.contains ("pthread_")
                || name.contains (": malloc") || name.contains (": calloc") || name.contains (": realloc")
                || name.contains ("posix_memalign") || name.contains ("allocate") || name.contains (": operator new"))
                continue;

            if (name.startsWith (pluginModuleName))
                for (const auto& marker : ownCodeMarkers)
                    ours = ours || name.contains (marker);

            if (names.size() < 6)
                names.add (name.fromFirstOccurrenceOf (": ", false, false).upToFirstOccurrenceOf ("(", false, false));
        }

        if (juce::SystemStats::getEnvironmentVariable ("OMBREL_STRESS_FULL_STACKS", {}).isNotEmpty())
            for (int f = 0; f < stack.depth; ++f)
                std::cout << "    " << symbols.describe (stack.frames[(size_t) f]) << "\n";

        (ours ? report.ownEvents : report.frameworkEvents) += stack.count;
        report.lines.add (juce::String (ours ? "OURS " : "framework ") + juce::String ((juce::int64) stack.count) + "x  "
                          + names.joinIntoString (" <- "));
    }

    return report;
}
} // namespace

//==============================================================================
// The counting hooks must see inside the plug-in, or the audio-thread checks
// below would pass without looking: an allocation and a lock known to happen
// in the plug-in's own library have to reach them.
TEST (Stress, HooksReachIntoThePlugin)
{
    if (! AllocationCounter::enabled() || ! StressHooks::locksRecorded())
        GTEST_SKIP() << "sanitizer build: allocations and locks are not counted";

    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    StressHooks::Symbols symbols;
    StressHooks::warmUp();

    // Saving state allocates inside the plug-in (the tree copy, the XML).
    StressHooks::StackLog allocations;
    {
        StressHooks::setAllocationLog (&allocations);
        AllocationCounter::Scope scope;
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        EXPECT_GT (scope.allocations(), 0u);
        StressHooks::setAllocationLog (nullptr);
    }

    auto allocationInPlugin = false;

    for (int i = 0; i < allocations.size(); ++i)
        for (int f = 0; f < allocations[i].depth; ++f)
            allocationInPlugin = allocationInPlugin || symbols.isInModule (allocations[i].frames[(size_t) f], pluginModuleName);

    EXPECT_TRUE (allocationInPlugin) << "no allocation was seen inside " << pluginModuleName;

    // The wrapper takes the processor's callback lock around every block.
    StressHooks::StackLog locks;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    StressHooks::setLockLog (&locks);
    plugin->processBlock (buffer, midi);
    StressHooks::setLockLog (nullptr);

    auto lockInPlugin = false;

    for (int i = 0; i < locks.size(); ++i)
        for (int f = 0; f < locks[i].depth; ++f)
            lockInPlugin = lockInPlugin || symbols.isInModule (locks[i].frames[(size_t) f], pluginModuleName);

    EXPECT_TRUE (lockInPlugin) << "no lock was seen inside " << pluginModuleName;
}

TEST (Stress, SurvivesAnyHost)
{
    ignoreXErrorsLikeAnApplication();

    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format);
    ASSERT_NE (plugin, nullptr) << "could not load " << OMBREL_VST3_BUNDLE;
    ASSERT_EQ (plugin->getParameters().size(), 6) << "five parameters and the wrapper's Bypass";
    ASSERT_NE (plugin->getBypassParameter(), nullptr);

    Figures figures;
    Failures failures;
    StressHooks::StackLog lockLog, allocationLog;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // Every rate in mono and stereo, the instance prepared afresh each time
    // and never re-created; one more stereo pass with a host that announces
    // only 512 samples, so 4096 never comes there.
    struct Pass
    {
        double rate;
        int channels;
        int maximum;
    };

    std::vector<Pass> passes;

    for (const auto rate : sampleRates)
        for (const auto channels : { 2, 1 })
            passes.push_back ({ rate, channels, largestBlock });

    passes.push_back ({ 48000.0, 2, 512 });

    std::uint64_t seed = 0x5eed;

    for (const auto& pass : passes)
    {
        Session session (*plugin, figures, failures, lockLog, allocationLog, seed++);
        session.run (pass.rate, pass.channels, pass.maximum);
    }

    plugin->releaseResources();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    for (const auto& message : failures.messages)
        ADD_FAILURE() << message;

    for (const auto& [kind, count] : failures.counts)
        if (count > 5)
            ADD_FAILURE() << kind << ": " << count << " failures in all";

    // Where the audio thread allocated (sizes already seen) and locked.
    StressHooks::Symbols symbols;
    const auto allocationReport = classify (allocationLog, symbols);
    const auto lockReport = classify (lockLog, symbols);
    const auto counting = AllocationCounter::enabled() && StressHooks::locksRecorded();

    juce::String sizes;

    for (int i = 0; i < numBlockSizes; ++i)
        sizes << blockSizes[i] << ":" << (juce::int64) figures.blocksBySize[(size_t) i].load() << " ";

    std::cout << "\n[stress] " << juce::String (seconds, 1) << " s; " << passes.size() << " preparations "
              << "(22050/44100/48000/96000/192000 Hz, mono and stereo, announced 4096; 48000 stereo announced 512)\n"
              << "[stress] blocks " << figures.blocks << " (" << figures.frames << " frames), by size " << sizes << "\n"
              << "[stress] bypassed or unchanged blocks " << figures.bypassedBlocks << ", non-finite input blocks "
              << figures.nonFiniteBlocks << ", automation changes " << figures.automationChanges << "\n"
              << "[stress] state: saves " << figures.saves << ", restores " << figures.restores << " (damaged "
              << figures.damagedRestores << "), exact round trips " << figures.roundTrips << "\n"
              << "[stress] editor open/close cycles " << figures.editorCycles << " (X errors ignored " << xErrors.load() << ")\n"
              << "[stress] output: peak " << juce::String (figures.peakOutput, 3) << ", worst ratio to the bound "
              << juce::String (figures.worstBoundRatio, 3) << "\n";

    if (counting)
    {
        std::cout << "[stress] audio thread, " << figures.processCalls << " process calls: allocations "
                  << figures.firstSizeAllocations << " on a size's first block, " << figures.steadyAllocations
                  << " after (ours " << allocationReport.ownEvents << ", framework " << allocationReport.frameworkEvents
                  << "); locks " << lockLog.events() << " (ours " << lockReport.ownEvents << ", framework "
                  << lockReport.frameworkEvents << ")\n";

        for (const auto& line : allocationReport.lines)
            std::cout << "[stress]   allocation: " << line << "\n";

        for (const auto& line : lockReport.lines)
            std::cout << "[stress]   lock: " << line << "\n";
    }
    else
    {
        std::cout << "[stress] sanitizer build: allocations and locks not counted\n";
    }

    std::cout << std::flush;

    EXPECT_EQ (figures.editorCycles.load(), (std::uint64_t) passes.size() * (std::uint64_t) scaled (2));
    EXPECT_GE (figures.roundTrips.load(), (std::uint64_t) passes.size());

    for (int i = 0; i < numBlockSizes; ++i)
        EXPECT_GT (figures.blocksBySize[(size_t) i].load(), 0u) << "no block of " << blockSizes[i] << " samples";

    if (counting)
    {
        EXPECT_EQ (allocationReport.ownEvents, 0u) << "our code allocated on the audio thread";
        EXPECT_EQ (lockReport.ownEvents, 0u) << "our code locked on the audio thread";
        EXPECT_EQ (allocationLog.unrecorded() + lockLog.unrecorded(), 0u) << "more distinct stacks than the log holds";
    }
}

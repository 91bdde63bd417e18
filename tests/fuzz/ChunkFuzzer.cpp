// libFuzzer target for the VST3 component state as a host hands it over:
// whole chunks, the processor's block followed by the wrapper's trailer,
// through the VST3 wrapper itself. The wrapper (with our mends) is compiled
// into this program as it is into the bundle, and its component is driven
// in-process through the VST3 interfaces, as a host does.
//
// Beyond the sanitizers' findings and libFuzzer's own limits on time and
// memory per input, the target stops on two faults of its own:
// - the chunk the component saves after a restore, set into a second
//   component, is not saved again byte for byte (values or bypass lost);
// - a chunk that begins with an intact block does not restore that block,
//   whatever follows it.
#include "support/NonDefaultBlock.h"
#include "support/WrapperComponent.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Fixture
{
    Fixture()
    {
        loaded = WrapperComponent::create();
        echo = WrapperComponent::create();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock block = nonDefaultBlock();
    Steinberg::Vst::IComponent* loaded = nullptr; // takes every input
    Steinberg::Vst::IComponent* echo = nullptr;   // takes what `loaded` saves
};

Fixture& fixture()
{
    static auto* shared = new Fixture(); // never destroyed: libFuzzer may exit from anywhere
    return *shared;
}

// A restore changes parameters, whose listeners run on the plug-in's message
// thread: waiting for the queue to drain keeps each input's work, and what
// the sanitizers find in it, with that input. That thread looks for messages
// once a millisecond, so the wait is paid once per input.
void drainMessages()
{
    juce::WaitableEvent drained;
    juce::MessageManager::callAsync ([&drained] { drained.signal(); });
    drained.wait (10000);
}

juce::MemoryBlock restoreAndSave (Steinberg::Vst::IComponent& component, const void* data, size_t size)
{
    WrapperComponent::setState (component, data, size);
    return WrapperComponent::getState (component);
}

void fail (const char* what, const juce::MemoryBlock& saved, const char* otherName, const juce::MemoryBlock& other)
{
    auto hex = [] (const juce::MemoryBlock& bytes)
    { return juce::String::toHexString (bytes.getData(), (int) bytes.getSize()).toStdString(); };

    std::fprintf (stderr, "chunk fuzzer: %s\nsaved (%d bytes): %s\n%s (%d bytes): %s\n", what, (int) saved.getSize(),
                  hex (saved).c_str(), otherName, (int) other.getSize(), hex (other).c_str());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    const auto saved = restoreAndSave (*f.loaded, data, size);
    const auto savedAgain = restoreAndSave (*f.echo, saved.getData(), saved.getSize());
    drainMessages();

    if (savedAgain != saved)
        fail ("the saved chunk is not saved again byte for byte", saved, "saved again", savedAgain);

    const auto& block = f.block;

    if (size >= block.getSize() && std::memcmp (data, block.getData(), block.getSize()) == 0
        && (saved.getSize() < block.getSize() || std::memcmp (saved.getData(), block.getData(), block.getSize()) != 0))
        fail ("a chunk that begins with an intact block does not restore it", saved, "intact block", block);

    return 0;
}

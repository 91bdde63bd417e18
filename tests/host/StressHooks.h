#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

// Where the audio thread allocates or locks. The host test binary replaces
// pthread_mutex_lock, pthread_mutex_trylock and the rwlock acquisitions with
// versions that, on a thread with a log installed, record the call stack of
// every acquisition; allocations are seen through AllocationCounter's
// observer. A plug-in library loaded into the process binds to these
// definitions, so the stacks run through the framework's wrapper and our code
// alike and can be told apart afterwards by their symbols.
namespace StressHooks
{
// A fixed-size record of distinct call stacks, filled without allocating.
class StackLog
{
public:
    static constexpr int maxFrames = 32;
    static constexpr int maxStacks = 128;

    struct Stack
    {
        std::array<void*, maxFrames> frames {};
        int depth = 0;
        std::size_t count = 0;
    };

    // Records the caller's stack; called by the hooks.
    void record() noexcept;

    std::size_t events() const noexcept { return numEvents; }
    int size() const noexcept { return numStacks; }
    const Stack& operator[] (int index) const noexcept { return stacks[(size_t) index]; }
    std::size_t unrecorded() const noexcept { return numUnrecorded; }

private:
    std::array<Stack, maxStacks> stacks {};
    int numStacks = 0;
    std::size_t numEvents = 0;
    std::size_t numUnrecorded = 0;
};

// False in sanitizer builds: the runtimes there intercept these functions
// themselves, so nothing is recorded and a test should skip such checks.
bool locksRecorded() noexcept;

// Installs (or, with null, removes) the logs of the calling thread.
void setLockLog (StackLog* log) noexcept;
void setAllocationLog (StackLog* log) noexcept;

// The first stack walk on a thread loads the unwinder, which allocates and
// locks; each thread that installs a log walks once beforehand.
void warmUp() noexcept;

// Turns code addresses into "module: function" lines, reading each module's
// symbol table once with nm.
class Symbols
{
public:
    juce::String describe (void* address);
    juce::String moduleOf (void* address) const;
    bool isInModule (void* address, const juce::String& moduleFileName) const;

private:
    struct Symbol
    {
        std::uint64_t offset;
        juce::String name;
    };

    const juce::Array<Symbol>& tableFor (const juce::String& path);

    std::map<juce::String, juce::Array<Symbol>> tables;
};
} // namespace StressHooks

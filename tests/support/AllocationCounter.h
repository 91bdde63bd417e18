#pragma once

#include <cstddef>

// Counts heap allocations made through operator new or the C allocation
// functions (malloc, calloc, realloc, the aligned ones) on the calling thread
// while a scope is open. JUCE's HeapBlock, and so AudioBuffer, allocate with
// malloc, not operator new, which is why both are counted. The test binaries
// replace these functions with counting ones, and a plug-in library loaded
// into the same process binds to them too, so this sees the framework's
// allocations as well as ours.
namespace AllocationCounter
{
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

    // Allocations on this thread since the scope opened.
    std::size_t allocations() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

// Allocations ever counted on this thread while a scope was open.
std::size_t countedOnThisThread() noexcept;

// False in sanitizer builds, whose runtimes own the allocation functions: no
// allocation is counted there, and a test that relies on counting should skip.
bool enabled() noexcept;

// Called for every counted allocation on the thread that installed it (null
// removes it), for tests that want to know where an allocation came from. It
// runs inside the allocator: it must be quick, and whatever it allocates
// itself is neither counted nor observed.
using Observer = void (*) (std::size_t bytes);
void setObserver (Observer observer) noexcept;
} // namespace AllocationCounter

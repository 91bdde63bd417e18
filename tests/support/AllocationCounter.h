#pragma once

#include <cstddef>

// Counts heap allocations made through operator new on the calling thread
// while a scope is open. The test binaries replace the global operator new
// with a counting one, and a plug-in library loaded into the same process
// binds to it too, so this sees the framework's allocations as well as ours.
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
} // namespace AllocationCounter

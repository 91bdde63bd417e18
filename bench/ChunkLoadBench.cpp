// Cost of setting a VST3 component state, intact and damaged, through the
// VST3 wrapper's own state loading (compiled in, with our mends): the time
// each chunk takes and the heap it asks for on the calling thread, against
// the chunk's own size. A damaged chunk must cost about what an intact one
// does, whatever counts it carries.
//
// Run: ChunkLoadBench [nesting levels of the deep tree, default 300000]

#include "support/AllocationCounter.h"
#include "support/DamagedChunks.h"
#include "support/NonDefaultBlock.h"
#include "support/WrapperComponent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::size_t allocatedBytes = 0;

void noteBytes (std::size_t bytes) { allocatedBytes += bytes; }

struct Cost
{
    double medianMicroseconds;
    std::size_t bytes, allocations;
};

Cost measure (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& chunk)
{
    // The heap asked for by one load on this thread.
    allocatedBytes = 0;
    AllocationCounter::setObserver (noteBytes);
    std::size_t allocations = 0;
    {
        AllocationCounter::Scope scope;
        WrapperComponent::setState (component, chunk.getData(), chunk.getSize());
        allocations = scope.allocations();
    }
    AllocationCounter::setObserver (nullptr);
    const auto bytes = allocatedBytes;

    // The median of repeated loads, for at least a fifth of a second.
    std::vector<double> times;
    const auto until = Clock::now() + std::chrono::milliseconds (200);

    while (times.size() < 5 || (Clock::now() < until && times.size() < 2000))
    {
        const auto start = Clock::now();
        WrapperComponent::setState (component, chunk.getData(), chunk.getSize());
        times.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }

    std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
    return { times[times.size() / 2], bytes, allocations };
}
} // namespace

int main (int argc, char** argv)
{
    const int nesting = argc > 1 ? std::max (1, std::atoi (argv[1])) : 300000;
    juce::ScopedJuceInitialiser_GUI juce;
    auto* component = WrapperComponent::create();

    if (! AllocationCounter::enabled())
        std::printf ("(allocations are not counted in this build)\n");

    const auto rows = DamagedChunks::rows (nonDefaultBlock(), true, nesting);
    const auto intact = measure (*component, rows.front().chunk);

    std::printf ("%-44s %9s %10s %7s %10s %8s %10s\n", "chunk", "bytes", "us/load", "x intact", "heap bytes",
                 "x chunk", "allocs");

    for (const auto& row : rows)
    {
        const auto cost = measure (*component, row.chunk);
        std::printf ("%-44s %9zu %10.1f %7.2f %10zu %8.2f %10zu\n", row.what, row.chunk.getSize(),
                     cost.medianMicroseconds, cost.medianMicroseconds / intact.medianMicroseconds, cost.bytes,
                     (double) cost.bytes / (double) row.chunk.getSize(), cost.allocations);
    }

    component->terminate();
    component->release();
    return 0;
}

/*
 * Records the call stacks of lock acquisitions and allocations on threads that have installed a
 * log, and turns recorded addresses into module and function names. In non-sanitizer builds, the
 * pthread lock functions defined here record into the calling thread's lock log and then forward
 * to glibc's versioned entry points; allocations arrive through the AllocationCounter observer.
 * The insideHook flag keeps the stack walk's own locks and allocations out of the logs. Symbols
 * resolves addresses with dladdr and an nm table per module, read once and kept for the object's
 * lifetime.
 */
#include "StressHooks.h"

#include "support/AllocationCounter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // With a sanitizer, its runtime intercepts the lock functions itself, so the hooks at the end of
 // the file are left out.
 #define OMBREL_STRESS_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define OMBREL_STRESS_SANITIZED 1
 #endif
#endif

namespace
{
// Plain thread-locals: they are read inside pthread_mutex_lock and malloc,
// where a lazily constructed one could recurse.
thread_local StressHooks::StackLog* lockLog = nullptr;
thread_local StressHooks::StackLog* allocationLog = nullptr;
thread_local bool insideHook = false;

// Walking the stack may itself lock (the unwinder's own mutex); those
// acquisitions belong to the hook, not to the code being watched.
void recordInto (StressHooks::StackLog* log) noexcept
{
    // A null log means this thread is not being watched; insideHook stops recursion when backtrace
    // locks or allocates.
    if (log == nullptr || insideHook)
        return;

    insideHook = true;
    log->record();
    insideHook = false;
}

// The observer may be called on any thread, but it reads this thread's log, so threads without one
// record nothing.
void noteAllocation (std::size_t) { recordInto (allocationLog); }
} // namespace

namespace StressHooks
{
void StackLog::record() noexcept
{
    // Counted even when the stack is dropped later, so events() can exceed the sum of the stack
    // counts.
    ++numEvents;

    std::array<void*, maxFrames> frames {};
    const auto depth = ::backtrace (frames.data(), maxFrames);

    for (int i = 0; i < numStacks; ++i)
    {
        auto& stack = stacks[(size_t) i];

        // Stacks match only with equal depth and identical frames; a linear scan over at most 128
        // entries keeps recording free of allocation.
        if (stack.depth == depth && std::equal (frames.begin(), frames.begin() + depth, stack.frames.begin()))
        {
            ++stack.count;
            return;
        }
    }

    // Once all 128 slots hold distinct stacks, new stacks are only counted as unrecorded.
    if (numStacks == maxStacks)
    {
        ++numUnrecorded;
        return;
    }

    auto& stack = stacks[(size_t) numStacks++];
    stack.frames = frames;
    stack.depth = depth;
    stack.count = 1;
}

bool locksRecorded() noexcept
{
   #ifdef OMBREL_STRESS_SANITIZED
    return false;
   #else
    return true;
   #endif
}

void setLockLog (StackLog* log) noexcept { lockLog = log; }

void setAllocationLog (StackLog* log) noexcept
{
    allocationLog = log;
    // With a null log the observer is removed as well, so allocations stop reaching
    // noteAllocation.
    AllocationCounter::setObserver (log != nullptr ? noteAllocation : nullptr);
}

void warmUp() noexcept
{
    std::array<void*, 4> frames {};
    // Runs the first backtrace with the hook disabled, so the unwinder's loading is not logged.
    insideHook = true;
    ::backtrace (frames.data(), (int) frames.size());
    insideHook = false;
}

juce::String Symbols::moduleOf (void* address) const
{
    Dl_info info {};

    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return {};

    return juce::String (info.dli_fname);
}

bool Symbols::isInModule (void* address, const juce::String& moduleFileName) const
{
    return juce::File::createFileWithoutCheckingPath (moduleOf (address)).getFileName() == moduleFileName;
}

const juce::Array<Symbols::Symbol>& Symbols::tableFor (const juce::String& path)
{
    const auto found = tables.find (path);

    if (found != tables.end())
        return found->second;

    // The entry is created before nm runs, so a failed nm leaves an empty table cached and every
    // address in that module later reads "?".
    auto& table = tables[path];
    juce::ChildProcess nm;

    if (nm.start (juce::StringArray { "nm", "--defined-only", "-C", path }, juce::ChildProcess::wantStdOut))
    {
        const auto lines = juce::StringArray::fromLines (nm.readAllProcessOutput());

        for (const auto& line : lines)
        {
            // "0000000000012340 T name, possibly with blanks"
            const auto type = line.substring (17, 18);

            // Lines are expected as 16 hex digits, a space, the type at column 17, and the name
            // from column 19; only t, T, w and W symbols are kept.
            if (line.length() > 19 && type.containsAnyOf ("tTwW"))
                table.add ({ (std::uint64_t) line.substring (0, 16).getHexValue64(), line.substring (19) });
        }
    }

    // Sorted by offset so describe can binary-search for the symbol that starts at or before an
    // address.
    std::sort (table.begin(), table.end(), [] (const Symbol& a, const Symbol& b) { return a.offset < b.offset; });
    return table;
}

juce::String Symbols::describe (void* address)
{
    Dl_info info {};

    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return juce::String::toHexString ((juce::pointer_sized_int) address);

    // A return address points after its call; step back into the call.
    const auto offset = (std::uint64_t) ((const char*) address - (const char*) info.dli_fbase) - 1;
    auto path = juce::String (info.dli_fname);

    // dladdr names the main program as it was started, perhaps relatively.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        path = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    const auto& table = tableFor (path);
    // The first symbol above the offset is found, and the one before it is the containing
    // function; with none before it, the name is "?".
    const auto after = std::upper_bound (table.begin(), table.end(), offset,
                                         [] (std::uint64_t value, const Symbol& s) { return value < s.offset; });
    const auto moduleName = juce::File (path).getFileName();

    if (after == table.begin())
        return moduleName + ": ?";

    return moduleName + ": " + (after - 1)->name;
}
} // namespace StressHooks

#ifndef OMBREL_STRESS_SANITIZED
// glibc's own entry points, under the versioned names that it still exports
// for old binaries; looking the originals up with dlsym could itself lock.
extern "C"
{
int ombrelRealMutexLock (pthread_mutex_t*);
int ombrelRealMutexTryLock (pthread_mutex_t*);
int ombrelRealRwLockRead (pthread_rwlock_t*);
int ombrelRealRwLockWrite (pthread_rwlock_t*);
}

// Binding to glibc's versioned symbols reaches the real functions without going back through the
// definitions below.
__asm__ (".symver ombrelRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver ombrelRealMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver ombrelRealRwLockRead, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver ombrelRealRwLockWrite, __pthread_rwlock_wrlock@GLIBC_2.2.5");

// Defined in the test binary, these replace the libc lock functions for a plug-in loaded into the
// process as well.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    recordInto (lockLog);
    return ombrelRealMutexLock (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    recordInto (lockLog);
    return ombrelRealMutexTryLock (mutex);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
{
    recordInto (lockLog);
    return ombrelRealRwLockRead (lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
{
    recordInto (lockLog);
    return ombrelRealRwLockWrite (lock);
}
#endif

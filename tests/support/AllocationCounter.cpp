/*
 * Replaces the process's C allocation functions and every form of operator new and delete with
 * versions that count allocations per thread while a Scope is open; sanitizer builds leave them
 * out. Each counted request passes through noteAllocation, which bumps the thread-local count and
 * then calls the optional observer. A Scope snapshots the count and the counting flag on opening
 * and restores the flag on closing, so nested scopes each report only their own difference.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// Sanitizer runtimes bring their own allocator hooks; the counting functions
// are only compiled into ordinary builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define OMBREL_SANITIZED_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define OMBREL_SANITIZED_BUILD 1
 #endif
#endif

namespace
{
// Plain thread-locals only: they are read inside malloc, where one that is
// constructed lazily could recurse into the allocator.
thread_local bool counting = false;
thread_local std::size_t counted = 0;
thread_local AllocationCounter::Observer observer = nullptr;

[[maybe_unused]] void noteAllocation (std::size_t bytes) noexcept
{
    if (! counting)
        return;

    ++counted;

    if (observer != nullptr)
    {
        // Counting is switched off around the observer so that anything it allocates is neither
        // counted nor handed back to it, which would otherwise recurse.
        counting = false;
        observer (bytes);
        counting = true;
    }
}

// operator new ends in malloc or posix_memalign, which count it, once.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    // A zero-byte request becomes one byte, because malloc(0) may return null and allocateOrThrow
    // would then throw bad_alloc for a request that did not fail.
    if (size == 0)
        size = 1;

    // Alignments up to max_align_t are already met by malloc; larger ones, such as 64 where
    // max_align_t is 16, go to posix_memalign.
    if (alignment > alignof (std::max_align_t))
    {
        void* p = nullptr;
        return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
    }
    return std::malloc (size);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (auto* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace AllocationCounter
{
// For example, if counted is 10 when the scope opens and 13 when allocations() is called, the
// scope reports 3.
Scope::Scope() noexcept : startCount (counted), wasCounting (counting) { counting = true; }
// The destructor restores the saved flag rather than clearing it, so an enclosing scope keeps
// counting after an inner one closes.
Scope::~Scope() { counting = wasCounting; }
std::size_t Scope::allocations() const noexcept { return counted - startCount; }
std::size_t countedOnThisThread() noexcept { return counted; }

bool enabled() noexcept
{
   #ifdef OMBREL_SANITIZED_BUILD
    return false;
   #else
    return true;
   #endif
}

void setObserver (Observer newObserver) noexcept { observer = newObserver; }
} // namespace AllocationCounter

#ifndef OMBREL_SANITIZED_BUILD
// The C allocation functions, forwarded to glibc's allocator under its
// exported internal names (looking the originals up with dlsym could itself
// allocate). free stays glibc's: the blocks are glibc's.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size) noexcept
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    // The observer sees the product of count and size as the byte count, while glibc's calloc
    // receives both factors.
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    // A zero size is not counted, because glibc's realloc then frees p instead of allocating.
    if (size != 0)
        noteAllocation (size);

    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    // Zero and non-power-of-two alignments fail before any counting; for example, 24 & 23 is 16,
    // which is not zero.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        errno = EINVAL;
        return nullptr;
    }

    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    // This check also rejects alignments below pointer size, such as 4 on a 64-bit build, and
    // leaves *result unchanged on every failure.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    noteAllocation (size);

    if (auto* p = __libc_memalign (alignment, size))
    {
        *result = p;
        return 0;
    }

    return ENOMEM;
}
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
// The nothrow forms return null where the throwing forms above raise bad_alloc.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, static_cast<std::size_t> (a)); }

// Each delete form ignores size and alignment and calls std::free, which matches how every new
// form here gets its block from malloc or posix_memalign.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
#endif

#pragma once

#include <cstddef>

// Checks that the framework's plug-in wrappers make (through our patches in
// cmake/patches) before they decode state that a host or a settings file
// handed them. The framework's decoders take the counts in such data on
// trust: a damaged project or settings file could otherwise crash, hang or
// exhaust the memory of the host or the standalone application. Each check
// accepts everything the framework's own writers produce and refuses what
// those decoders cannot read safely, so that the wrapper can ignore it the
// way it ignores any state it does not recognise.
//
// Plain types only: the wrapper sources include this before any namespace of
// their own.
namespace WrapperStateChecks
{
// Limits on a tree that the framework's tree reader may build from stored
// bytes. The one the VST3 wrapper stores has one level and one property.
constexpr int maxTreeDepth = 16;      // levels of trees and of arrays inside values
constexpr size_t maxTreeItems = 1024; // properties, children and array elements together

// True when `data` holds exactly one tree of type `expectedType` in the
// framework's binary tree form (juce::ValueTree::writeToStream), filling all
// `numBytes` bytes: every count is non-negative and every item it announces
// lies within the bytes, every value's size matches its kind, and the tree
// stays within the limits above. The reader then reads only within the bytes
// and allocates in proportion to them.
bool isReadableTree (const void* data, size_t numBytes, const char* expectedType) noexcept;

// True when `text` (UTF-8, zero-terminated) is a byte block in the framework's
// base-64 text form (juce::MemoryBlock::toBase64Encoding): a decimal byte
// count of digits only, a point, then characters that carry at least that
// many bytes (each character in the decoder's alphabet carries six bits).
// A negative count, one that overflows an int or one larger than what the
// characters carry would make the decoder allocate whatever the count says.
bool isDecodableBase64Block (const char* text) noexcept;
} // namespace WrapperStateChecks

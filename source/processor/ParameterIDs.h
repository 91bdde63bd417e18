#pragma once

// The five parameter identifiers, spelled once. Hosts store automation and
// saved sessions under these strings, so they never change.
namespace ParameterIDs
{
inline constexpr const char* gain = "gain";
inline constexpr const char* peakReduction = "peakReduction";
inline constexpr const char* limitMode = "limitMode";
inline constexpr const char* meterMode = "meterMode";
inline constexpr const char* power = "power";

// Every identifier carries this version hint, so hosts that key on it see one
// stable parameter set.
inline constexpr int versionHint = 1;
} // namespace ParameterIDs

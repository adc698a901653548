#pragma once
// Processor identification, processor count and operating-system version:
// what the Windows build asks of CPUID, GetSystemInfo and GetVersionEx.

#include <cstdint>
#include <string>

namespace platform::cpu {

struct CpuidRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Runs CPUID with the given leaf (EAX) and sub-leaf (ECX). Leaves beyond the
// processor's maximum give all zeros.
CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) noexcept;

// Processors available to this process (at least 1).
int processorCount() noexcept;

// Operating-system name and release, as uname reports them ("Linux 6.1.0").
std::string osVersion();

}  // namespace platform::cpu

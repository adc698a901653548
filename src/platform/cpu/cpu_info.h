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

// The system name and release that uname reports ("Linux", "6.1.0"; a POSIX
// layer on Windows reports "CYGWIN_NT-5.1", "3.3.6"). False, with errno set,
// when uname fails.
bool osIdentity(std::string& systemName, std::string& release);

}  // namespace platform::cpu

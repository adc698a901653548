/*
 * Asks CPUID and the POSIX system calls about the processor and the operating system, with a
 * fallback result where a query fails.
 */
#include "platform/cpu/cpu_info.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform::cpu {

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) noexcept {
    CpuidRegisters r;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Returns 0 for a leaf above the processor's maximum, which leaves r at its zero defaults.
    if (__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) {
        r.eax = a;
        r.ebx = b;
        r.ecx = c;
        r.edx = d;
    }
    return r;
}

int processorCount() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs the calling thread may run on: 2 allowed out of 8 gives 2. The online count
    // serves only when this fails.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string osVersion() {
    struct utsname u;
    if (uname(&u) != 0)
        return "Unknown";
    return std::string(u.sysname) + " " + u.release;
}

bool osIdentity(std::string& systemName, std::string& release) {
    struct utsname u;
    if (uname(&u) != 0)
        return false;
    systemName = u.sysname;
    release = u.release;
    return true;
}

}  // namespace platform::cpu

#include "platform/cpu/cpu_info.h"

#include <gtest/gtest.h>

TEST(CpuInfo, CountAndVersionAreSensible) {
    EXPECT_GE(platform::cpu::processorCount(), 1);
    EXPECT_EQ(platform::cpu::osVersion().rfind("Linux ", 0), 0u);
    // Leaf 0 gives the highest standard leaf; every x86-64 has at least 1.
    EXPECT_GE(platform::cpu::cpuid(0, 0).eax, 1u);
}

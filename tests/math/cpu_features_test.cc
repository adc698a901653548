/*
 * Checks that detection reads the environment variable on each call instead of caching a result:
 * setting it between two calls turns both SSE flags off.
 */
#include "math/cpu_features.h"

#include <cstdlib>

#include <gtest/gtest.h>

TEST(CpuFeatures, X86_64AlwaysHasSseAndSse2UnlessForcedScalar) {
    unsetenv("QUENVARIS_FORCE_SCALAR");
    const hcml::CpuFeatures f = hcml::detectCpuFeatures();
    EXPECT_TRUE(f.sse);
    EXPECT_TRUE(f.sse2);
    setenv("QUENVARIS_FORCE_SCALAR", "1", 1);
    const hcml::CpuFeatures scalar = hcml::detectCpuFeatures();
    EXPECT_FALSE(scalar.sse);
    EXPECT_FALSE(scalar.sse2);
    // Clear the variable again, or later tests in this process would also see scalar features.
    unsetenv("QUENVARIS_FORCE_SCALAR");
}

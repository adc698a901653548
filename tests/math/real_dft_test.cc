/*
 * Checks a real-input DFT in float and double: size validation, agreement with a directly
 * evaluated sum, round trips, moves, injected failures and concurrent use. An object must be given
 * a size before it transforms; forward then leaves n/2 + 1 complex bins in the object's spectrum
 * buffer. The inverse that takes a spectrum returns a scaled signal, while executeInverse works on
 * the internal buffers and leaves scaling to the caller.
 */
#include "math/real_dft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "slib/exceptions.h"
#include "support/messages.h"

// ctest-label: threads

namespace {

using hcml::GenericVector;
using hcml::RealDFT;

template <typename T>
class RealDftTest : public testing::Test {};

using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(RealDftTest, Precisions);

template <typename T>
std::vector<T> randomSignal(std::uint32_t n, unsigned seed) {
    // The fixed seed makes each run use the same signal, so the tolerances below are repeatable.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> x(n);
    for (T& v : x) {
        v = static_cast<T>(dist(rng));
    }
    return x;
}

template <typename T>
std::string messageOf(RealDFT<T>& dft, std::uint32_t n) {
    // Yields the text of the exception, or kNoException when the size is accepted, so one
    // comparison covers both outcomes.
    return qvtest::messageOf<slib::BadParameterException>([&] { dft.setSize(n); });
}

TYPED_TEST(RealDftTest, SizeMessages) {
    RealDFT<TypeParam> dft;
    EXPECT_EQ(messageOf(dft, 0), "A DFT size may not be zero.");
    for (std::uint32_t bad : {3u, 6u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(messageOf(dft, bad), "DFT size must be a power of two.") << bad;
    }
    // 2^31 is a power of two, so it passes that check and reaches the upper limit.
    EXPECT_EQ(messageOf(dft, 1u << 31), "DFT size is too large.");
    EXPECT_EQ(dft.getSize(), 0u);
    for (std::uint32_t good : {1u, 2u, 8u, 4096u}) {
        EXPECT_EQ(messageOf(dft, good), qvtest::kNoException) << good;
        EXPECT_EQ(dft.getSize(), good);
    }
    // A refused size leaves the previous one in place.
    EXPECT_EQ(messageOf(dft, 0), "A DFT size may not be zero.");
    EXPECT_EQ(dft.getSize(), 4096u);
}

TYPED_TEST(RealDftTest, SameSizeKeepsTheBuffers) {
    RealDFT<TypeParam> dft;
    dft.setSize(16);
    TypeParam* real = dft.realBuffer();
    std::complex<TypeParam>* spectrum = dft.spectrumBuffer();
    // Asking for the current size must not reallocate, so pointers the caller already holds stay
    // valid.
    dft.setSize(16);
    EXPECT_EQ(dft.realBuffer(), real);
    EXPECT_EQ(dft.spectrumBuffer(), spectrum);
}

TYPED_TEST(RealDftTest, ConstantInputHasOnlyTheDcBin) {
    const std::uint32_t n = 8;
    RealDFT<TypeParam> dft;
    dft.setSize(n);
    const std::vector<TypeParam> ones(n, TypeParam(1));
    dft.forward(ones.data());
    const std::complex<TypeParam>* bins = dft.spectrumBuffer();
    // The forward transform is unscaled: eight ones add up to 8, not 1.
    EXPECT_EQ(bins[0], std::complex<TypeParam>(8, 0));
    for (std::uint32_t k = 1; k <= n / 2; ++k) {  // bin N/2 is present
        EXPECT_EQ(bins[k], std::complex<TypeParam>(0, 0)) << k;
    }
    GenericVector<std::complex<TypeParam>> spectrum(n / 2 + 1);
    for (std::uint32_t k = 0; k <= n / 2; ++k) {
        spectrum[k] = bins[k];
    }
    GenericVector<TypeParam> back;
    // The inverse includes the factor 1/n, turning the 8 in bin 0 back into ones, and sizes the
    // output itself: 5 bins give 8 samples.
    dft.inverse(spectrum, back);
    ASSERT_EQ(back.getLength(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(back[i], TypeParam(1)) << i;
    }
}

// Agreement with a direct evaluation of the DFT sum in long double.
TYPED_TEST(RealDftTest, MatchesNaiveDftAt64) {
    using T = TypeParam;
    const std::uint32_t n = 64;
    const double tolerance = std::is_same_v<T, float> ? 1e-6 : 1e-12;
    const std::vector<T> x = randomSignal<T>(n, 3);
    RealDFT<T> dft;
    dft.setSize(n);
    dft.forward(x.data());
    const long double pi = 3.141592653589793238462643383279502884L;
    double peak = 0;
    for (std::uint32_t k = 0; k <= n / 2; ++k) {
        long double re = 0;
        long double im = 0;
        for (std::uint32_t j = 0; j < n; ++j) {
            // The angle repeats every n steps, so j * k is reduced first to keep it within one
            // turn. For j = 63 and k = 32, 2016 % 64 = 32 and the angle is -pi instead of -63 pi.
            const long double angle = -2 * pi * static_cast<long double>((j * k) % n) / n;
            re += x[j] * std::cos(angle);
            im += x[j] * std::sin(angle);
        }
        const std::complex<T> bin = dft.spectrumBuffer()[k];
        // Errors are judged against the size of the bins, about sqrt(N)
        // for this signal.
        peak = std::max(peak, static_cast<double>(std::fabs(bin.real() - re)));
        peak = std::max(peak, static_cast<double>(std::fabs(bin.imag() - im)));
        // For real input the first and last bins are purely real, and the zero must be exact, not
        // merely small.
        if (k == 0 || k == n / 2) {
            EXPECT_EQ(bin.imag(), T(0)) << k;
        }
    }
    EXPECT_LT(peak / std::sqrt(static_cast<double>(n)), tolerance);
}

TYPED_TEST(RealDftTest, RoundTripsThroughEveryInterface) {
    using T = TypeParam;
    const double tolerance = std::is_same_v<T, float> ? 1e-6 : 1e-14;
    // Sizes 1 and 2 are the edge cases: they have 1 and 2 bins, none of which has an independent
    // imaginary part.
    for (std::uint32_t n : {1u, 2u, 64u, 1024u}) {
        SCOPED_TRACE(n);
        const std::vector<T> x = randomSignal<T>(n, n);
        RealDFT<T> dft;
        dft.setSize(n);
        dft.forward(x.data());
        // The bins are copied out because this inverse takes its own vector. The copy also serves
        // as the reference for the split form below.
        GenericVector<std::complex<T>> spectrum(n / 2 + 1);
        for (std::uint32_t k = 0; k <= n / 2; ++k) {
            spectrum[k] = dft.spectrumBuffer()[k];
        }
        GenericVector<T> back;
        dft.inverse(spectrum, back);

        std::vector<T> re(n / 2 + 1);
        std::vector<T> im(n / 2 + 1);
        dft.forwardSplit(x.data(), re.data(), im.data());
        for (std::uint32_t k = 0; k <= n / 2; ++k) {
            // The split form must give identical numbers, as only the layout of the bins differs.
            EXPECT_EQ(re[k], spectrum[k].real());
            EXPECT_EQ(im[k], spectrum[k].imag());
        }
        std::vector<T> backSplit(n);
        dft.inverseSplit(re.data(), im.data(), backSplit.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(back[i], x[i], tolerance) << i;
            // Rounding may separate the result from the input, but not the two inverse forms from
            // each other.
            EXPECT_EQ(backSplit[i], back[i]) << i;
        }
    }
}

TYPED_TEST(RealDftTest, InPlaceBuffersAndScale) {
    using T = TypeParam;
    RealDFT<T> dft(32);
    EXPECT_EQ(dft.scale(), T(1) / T(32));
    const std::vector<T> x = randomSignal<T>(32, 9);
    std::copy(x.begin(), x.end(), dft.realBuffer());
    // The source is the object's own input buffer, so forward has to accept a pointer to it.
    dft.forward(dft.realBuffer());
    dft.executeInverse();
    for (std::uint32_t i = 0; i < 32; ++i) {
        // executeInverse leaves values 32 times too large, and scale() is the 1/32 that undoes
        // this.
        EXPECT_NEAR(dft.realBuffer()[i] * dft.scale(), x[i], 1e-6) << i;
    }
}

TYPED_TEST(RealDftTest, FailedSizeChangeLeavesAnEmptyObject) {
    using hcml::detail::DftFailure;
    // Starts with a valid size, so the test can see that a failed change does not fall back to it.
    RealDFT<TypeParam> dft(16);
    hcml::detail::injectDftFailureForTesting(DftFailure::planning);
    try {
        dft.setSize(32);
        FAIL() << "no exception";
    } catch (const slib::IntegrityFailureException& e) {
        EXPECT_STREQ(e.what(), "Failed to initialise FFTW.");
    }
    // A size refused by validation keeps the old one, but a failure while setting up the new one
    // leaves size 0 and null buffers.
    EXPECT_EQ(dft.getSize(), 0u);
    EXPECT_EQ(dft.realBuffer(), nullptr);

    hcml::detail::injectDftFailureForTesting(DftFailure::allocation);
    EXPECT_THROW(dft.setSize(32), slib::OutOfMemoryException);
    EXPECT_EQ(dft.getSize(), 0u);
    // Usable again afterwards; the destructor releases nothing twice.
    dft.setSize(32);
    EXPECT_EQ(dft.getSize(), 32u);
}

TYPED_TEST(RealDftTest, MovesTheWholeObject) {
    RealDFT<TypeParam> a(8);
    TypeParam* buffer = a.realBuffer();
    RealDFT<TypeParam> b(std::move(a));
    EXPECT_EQ(b.getSize(), 8u);
    // The move hands over the buffers themselves, so the address is unchanged and nothing is
    // transformed or copied again.
    EXPECT_EQ(b.realBuffer(), buffer);
    EXPECT_EQ(a.getSize(), 0u);  // NOLINT(bugprone-use-after-move): documented state
    a.setSize(4);                // a moved-from object can be sized again
    EXPECT_EQ(a.getSize(), 4u);
    // b already owns buffers for size 8 here, so this assignment has to replace them with those
    // for size 4.
    b = std::move(a);
    EXPECT_EQ(b.getSize(), 4u);
}

// Plans are made and dropped on many threads at once; the planner mutex keeps
// FFTW's planner consistent.
TEST(RealDft, ConcurrentPlanningOnManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The main thread reads the counts after joining.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                // The sizes cycle through 64, 128, 256 and 512, while the double plans use 32, 64
                // or 128 by thread, so different plans are made and dropped side by side.
                RealDFT<float> f(64u << (round % 4));
                RealDFT<double> d(32u << (t % 3));
                std::vector<float> x(f.getSize(), 1.0f);
                f.forward(x.data());
                // The input is all ones, so bin 0 must equal the transform size exactly.
                if (f.spectrumBuffer()[0].real() != static_cast<float>(f.getSize())) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int f : failures) {
        EXPECT_EQ(f, 0);
    }
}

}  // namespace

#pragma once
// Real-input DFT of power-of-two size N in single (T = float) or double
// (T = double) precision over FFTW3, with its own aligned buffers and one
// forward and one inverse plan made once per size.
//
// Conventions: the forward transform is unnormalised with FFTW's sign
// (exponent -2 pi i jk / N) and yields bins 0 to N/2; the inverse multiplies
// by 1/N, so inverse(forward(x)) returns x.
//
// Threads: any thread may create, resize and destroy objects; planning runs
// under hcml::fftPlannerMutex. One object is used by one thread at a time and
// its transforms take no lock and allocate nothing (except `inverse`, which
// resizes its output when its length differs from N).

#include <complex>
#include <cstdint>

#include "math/generic_vector.h"

namespace hcml {

template <typename T>
class RealDFT {
public:
    // No size yet. Throws slib::OutOfMemoryException.
    RealDFT();
    // As above, then setSize(n).
    explicit RealDFT(std::uint32_t n);
    // Releases the plans and buffers under the planner mutex.
    ~RealDFT();

    RealDFT(const RealDFT&) = delete;
    RealDFT& operator=(const RealDFT&) = delete;
    // Moves the whole object; the source is left without a size.
    RealDFT(RealDFT&& other) noexcept;
    RealDFT& operator=(RealDFT&& other) noexcept;

    // Makes buffers and plans for size n. Nothing when n is the current size.
    // Throws slib::BadParameterException "A DFT size may not be zero." or
    // "DFT size must be a power of two.", slib::BadParameterException "DFT
    // size is too large." above 2^30, slib::OutOfMemoryException, or
    // slib::IntegrityFailureException "Failed to initialise FFTW."; after a
    // failure in planning the object has size 0 and no buffers.
    void setSize(std::uint32_t n);

    // N, or 0 when no size is set.
    std::uint32_t getSize() const noexcept { return size_; }

    // Copies N samples into the real buffer and runs the forward plan; the
    // spectrum buffer then holds bins 0 to N/2. `input` may be realBuffer().
    void forward(const T* input) noexcept;

    // Copies N/2 + 1 bins from `spectrum` (which must hold that many), runs
    // the inverse plan and writes N samples times 1/N to `output`, resized to
    // N (destructive resize).
    void inverse(const GenericVector<std::complex<T>>& spectrum, GenericVector<T>& output);

    // Forward transform with the bins split into real parts and imaginary
    // parts (N/2 + 1 each).
    void forwardSplit(const T* input, T* realParts, T* imagParts) noexcept;

    // Inverse transform of bins given as real and imaginary parts (N/2 + 1
    // each); writes N samples times 1/N to `output`.
    void inverseSplit(const T* realParts, const T* imagParts, T* output) noexcept;

    // The buffers the plans run on, for callers that fill and read them in
    // place: N time-domain samples and N/2 + 1 bins. Null without a size.
    T* realBuffer() noexcept;
    std::complex<T>* spectrumBuffer() noexcept;

    // Runs the forward plan on the buffers as they are (real -> spectrum).
    void executeForward() noexcept;
    // Runs the inverse plan on the buffers as they are (spectrum -> real),
    // unscaled; the spectrum buffer is overwritten.
    void executeInverse() noexcept;

    // 1/N, the factor that makes the inverse the exact inverse.
    T scale() const noexcept;

    struct Implementation;

private:
    std::uint32_t size_ = 0;
    Implementation* impl_ = nullptr;
};

extern template class RealDFT<float>;
extern template class RealDFT<double>;

namespace detail {

// Failure injection for the tests of setSize's error paths: the next
// `setSize` that gets as far as allocating fails as told, once.
enum class DftFailure { none, allocation, planning };
void injectDftFailureForTesting(DftFailure failure) noexcept;

}  // namespace detail

}  // namespace hcml

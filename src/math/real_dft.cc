/*
 * Computes real-input FFTs and their inverses for float and double through FFTW. setSize builds
 * one pair of buffers and two plans tied to them, holding fftPlannerMutex; the transforms then run
 * those plans without a lock, so data passes through the object's own buffers on the way in and
 * out. The transforms and the execute methods use impl_ unchecked and need a successful setSize
 * first. inverse and inverseSplit apply the 1/N factor themselves, while executeInverse leaves it
 * to the caller.
 */
#include "math/real_dft.h"

#include <fftw3.h>

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "math/fft_planner_mutex.h"
#include "slib/exceptions.h"

namespace hcml {

namespace {

// The FFTW3 calls of each precision under one set of names.
template <typename T>
struct Fftw;

// Single and double precision are separate FFTW interfaces with their own plan types, so a plan or
// buffer made through one specialisation must be run and released through the same one.
template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static void* malloc(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void free(void* p) { fftwf_free(p); }
    static Plan planForward(int n, float* in, Complex* out) {
        // FFTW_ESTIMATE chooses a plan by heuristic instead of timed trials, so planning is quick
        // and leaves the arrays alone. The plan remembers both pointers, and execute works on
        // exactly these arrays.
        return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    static Plan planInverse(int n, Complex* in, float* out) {
        // A complex-to-real plan may by default use its input as scratch space, so the bins must
        // be filled again before every inverse.
        return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    }
    static void execute(Plan p) { fftwf_execute(p); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static void* malloc(std::size_t bytes) { return fftw_malloc(bytes); }
    static void free(void* p) { fftw_free(p); }
    static Plan planForward(int n, double* in, Complex* out) {
        return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    static Plan planInverse(int n, Complex* in, double* out) {
        return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    }
    static void execute(Plan p) { fftw_execute(p); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

// FFTW takes sizes as int; the largest power of two it can plan.
constexpr std::uint32_t kLargestSize = 1u << 30;

// One slot for the whole process, shared by both precisions. It is atomic because it is set
// without the planner mutex.
std::atomic<detail::DftFailure> injectedFailure{detail::DftFailure::none};

detail::DftFailure takeInjectedFailure() noexcept {
    // Reading and clearing in one step lets an armed failure reach a single setSize only.
    return injectedFailure.exchange(detail::DftFailure::none);
}

}  // namespace

namespace detail {

void injectDftFailureForTesting(DftFailure failure) noexcept { injectedFailure.store(failure); }

}  // namespace detail

// Owns its plans and buffers through raw pointers and has no destructor, so releaseAll must run
// before it is deleted.
template <typename T>
struct RealDFT<T>::Implementation {
    using Api = Fftw<T>;
    T* real = nullptr;                          // N samples
    typename Api::Complex* spectrum = nullptr;  // N/2 + 1 bins
    typename Api::Plan forwardPlan = nullptr;
    typename Api::Plan inversePlan = nullptr;
    T scale = 0;

    // Drops plans and buffers. The caller holds the planner mutex.
    void releaseAll() noexcept {
        if (forwardPlan != nullptr) {
            Api::destroy(forwardPlan);
        }
        if (inversePlan != nullptr) {
            Api::destroy(inversePlan);
        }
        Api::free(real);
        Api::free(spectrum);
        // Clearing everything makes a repeated call harmless: after a failed setSize the
        // destructor calls this again.
        real = nullptr;
        spectrum = nullptr;
        forwardPlan = nullptr;
        inversePlan = nullptr;
        scale = 0;
    }
};

template <typename T>
RealDFT<T>::RealDFT() {
    impl_ = new (std::nothrow) Implementation();
    if (impl_ == nullptr) {
        throw slib::OutOfMemoryException();
    }
}

template <typename T>
RealDFT<T>::RealDFT(std::uint32_t n) : RealDFT() {
    // The delegated constructor has already completed, so if this throws the destructor runs and
    // frees impl_.
    setSize(n);
}

template <typename T>
RealDFT<T>::~RealDFT() {
    if (impl_ == nullptr) {
        return;
    }
    {
        // Destroying plans touches state that FFTW shares with its planner, hence the lock. The
        // inner scope ends it before the delete.
        slib::MutexLock lock(fftPlannerMutex);
        impl_->releaseAll();
    }
    delete impl_;
}

template <typename T>
RealDFT<T>::RealDFT(RealDFT&& other) noexcept
    : size_(std::exchange(other.size_, 0)), impl_(std::exchange(other.impl_, nullptr)) {}

template <typename T>
RealDFT<T>& RealDFT<T>::operator=(RealDFT&& other) noexcept {
    // Swapping needs no lock because nothing is released here: this object's former plans and
    // buffers pass to `other`, which releases them when it is resized or destroyed.
    std::swap(size_, other.size_);
    std::swap(impl_, other.impl_);
    return *this;
}

template <typename T>
void RealDFT<T>::setSize(std::uint32_t n) {
    using Api = Fftw<T>;
    // Zero is refused even on an object without a size, so that no object
    // is ever left looking usable without plans.
    if (n == 0) {
        throw slib::BadParameterException("A DFT size may not be zero.");
    }
    // size_ is nonzero only while both plans exist, so an equal size means there is nothing to
    // build. An armed test failure stays armed on this path.
    if (n == size_ && impl_ != nullptr) {
        return;
    }
    // A power of two shares no bit with its predecessor: 8 & 7 is 0 and passes, 12 & 11 is 8 and
    // is refused.
    if ((n & (n - 1)) != 0) {
        throw slib::BadParameterException("DFT size must be a power of two.");
    }
    // After the check above only 2^31 can still fail here; it would not fit the int that FFTW
    // takes.
    if (n > kLargestSize) {
        throw slib::BadParameterException("DFT size is too large.");
    }
    if (impl_ == nullptr) {  // moved from
        impl_ = new (std::nothrow) Implementation();
        if (impl_ == nullptr) {
            throw slib::OutOfMemoryException();
        }
    }

    slib::MutexLock lock(fftPlannerMutex);
    // The old size is given up before the new one is built, so a throw from here on leaves size 0
    // and null buffers. The parameter checks above throw earlier and keep the old size usable.
    impl_->releaseAll();
    size_ = 0;

    const detail::DftFailure failure = takeInjectedFailure();
    if (failure != detail::DftFailure::allocation) {
        impl_->real = static_cast<T*>(Api::malloc(sizeof(T) * std::size_t{n}));
        impl_->spectrum = static_cast<typename Api::Complex*>(
            Api::malloc(sizeof(typename Api::Complex) * (std::size_t{n} / 2 + 1)));
    }
    // One of the two allocations may have succeeded; releaseAll frees whichever exists.
    if (impl_->real == nullptr || impl_->spectrum == nullptr) {
        impl_->releaseAll();
        throw slib::OutOfMemoryException();
    }
    if (failure != detail::DftFailure::planning) {
        const int length = static_cast<int>(n);
        impl_->forwardPlan = Api::planForward(length, impl_->real, impl_->spectrum);
        impl_->inversePlan = Api::planInverse(length, impl_->spectrum, impl_->real);
    }
    if (impl_->forwardPlan == nullptr || impl_->inversePlan == nullptr) {
        impl_->releaseAll();
        throw slib::IntegrityFailureException("Failed to initialise FFTW.");
    }
    // Set last, so that a nonzero size implies complete plans. The reciprocal of a power of two is
    // exact in T.
    size_ = n;
    impl_->scale = T(1) / static_cast<T>(n);
}

template <typename T>
void RealDFT<T>::forward(const T* input) noexcept {
    // A caller that filled realBuffer() in place skips the copy, since memcpy must not be given
    // overlapping ranges.
    if (input != impl_->real) {
        std::memcpy(impl_->real, input, sizeof(T) * std::size_t{size_});
    }
    Fftw<T>::execute(impl_->forwardPlan);
}

template <typename T>
void RealDFT<T>::inverse(const GenericVector<std::complex<T>>& spectrum, GenericVector<T>& output) {
    // Copying also keeps the caller's bins intact, because the inverse plan may overwrite its
    // input.
    std::memcpy(static_cast<void*>(impl_->spectrum), static_cast<const void*>(spectrum.getData()),
                sizeof(std::complex<T>) * (std::size_t{size_} / 2 + 1));
    Fftw<T>::execute(impl_->inversePlan);
    output.resize(size_);
    const T s = impl_->scale;
    T* out = output.getData();
    for (std::uint32_t i = 0; i < size_; ++i) {
        // With N = 4, four ones transform to a bin 0 of 4; the unscaled inverse gives 4 in each
        // place, and s = 0.25 restores 1.
        out[i] = s * impl_->real[i];
    }
}

template <typename T>
void RealDFT<T>::forwardSplit(const T* input, T* realParts, T* imagParts) noexcept {
    forward(input);
    // For N = 8 these are bins 0 to 4; the rest of a real signal's spectrum mirrors them as
    // complex conjugates and is not stored.
    const std::uint32_t bins = size_ / 2 + 1;
    for (std::uint32_t k = 0; k < bins; ++k) {
        realParts[k] = impl_->spectrum[k][0];
        imagParts[k] = impl_->spectrum[k][1];
    }
}

template <typename T>
void RealDFT<T>::inverseSplit(const T* realParts, const T* imagParts, T* output) noexcept {
    const std::uint32_t bins = size_ / 2 + 1;
    for (std::uint32_t k = 0; k < bins; ++k) {
        impl_->spectrum[k][0] = realParts[k];
        impl_->spectrum[k][1] = imagParts[k];
    }
    Fftw<T>::execute(impl_->inversePlan);
    const T s = impl_->scale;
    // All the bins were copied before the plan ran, and each sample is read before its own index
    // is written, so `output` may be realBuffer() or reuse the input arrays.
    for (std::uint32_t i = 0; i < size_; ++i) {
        output[i] = s * impl_->real[i];
    }
}

// The pointer holds until setSize changes the size or the object is destroyed; a move carries the
// buffer along to the new owner.
template <typename T>
T* RealDFT<T>::realBuffer() noexcept {
    return impl_ != nullptr ? impl_->real : nullptr;
}

template <typename T>
std::complex<T>* RealDFT<T>::spectrumBuffer() noexcept {
    // FFTW's complex type is an array of two T, laid out as std::complex<T>.
    return impl_ != nullptr ? reinterpret_cast<std::complex<T>*>(impl_->spectrum) : nullptr;
}

template <typename T>
void RealDFT<T>::executeForward() noexcept {
    Fftw<T>::execute(impl_->forwardPlan);
}

template <typename T>
void RealDFT<T>::executeInverse() noexcept {
    Fftw<T>::execute(impl_->inversePlan);
}

template <typename T>
T RealDFT<T>::scale() const noexcept {
    return impl_ != nullptr ? impl_->scale : T(0);
}

// The member definitions are visible only here, so these two instantiations serve the extern
// declarations in the header.
template class RealDFT<float>;
template class RealDFT<double>;

}  // namespace hcml

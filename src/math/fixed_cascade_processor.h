#pragma once
// A fixed-length cascade of second-order IIR sections (direct form II), kept
// in place with no pointers, for per-channel equalizers. Each section has the
// transfer function (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); the
// output of one section is the input of the next.
//
// The owner writes all five coefficients of every section before the first
// sample; construction only clears the states. Render thread: process is
// noexcept and allocates nothing.

namespace hcml::dsp {

template <typename T, int N>
class FixedCascadeProcessor {
public:
    struct Section {
        T w1 = 0;  // internal value one sample ago
        T w2 = 0;  // internal value two samples ago
        T a1;      // feedback coefficient for w1
        T a2;      // feedback coefficient for w2
        T b1;      // feed-forward coefficient for w1
        T b2;      // feed-forward coefficient for w2
        T b0;      // feed-forward coefficient for the new internal value
    };

    static constexpr int sectionCount = N;

    // Filters one sample through every section in order and returns the last
    // section's output. Every intermediate is rounded to T.
    T process(T x) noexcept {
        // Adding and removing a tiny offset flushes internal values far below
        // the audible range to zero, so that a decaying state never becomes
        // denormal (denormal arithmetic is very slow on x86 processors).
        const T tiny = static_cast<T>(1e-20);
        for (Section& s : sections) {
            T w = x - s.a1 * s.w1 - s.a2 * s.w2;
            w = (w + tiny) - tiny;
            const T y = s.b1 * s.w1 + s.b2 * s.w2 + s.b0 * w;
            s.w2 = s.w1;
            s.w1 = w;
            x = y;
        }
        return x;
    }

    // Clears the states of every section; the coefficients stay.
    void reset() noexcept {
        for (Section& s : sections) {
            s.w1 = 0;
            s.w2 = 0;
        }
    }

    Section sections[N];
};

}  // namespace hcml::dsp

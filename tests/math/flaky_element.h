#pragma once
// Element types for container tests: one whose default construction fails on
// demand (simulating an allocation failure part-way through making an
// array), and counters of constructions and destructions.

#include <new>
#include <string>

namespace qvtest {

// Default constructions left before the next one throws std::bad_alloc;
// negative means never.
inline int constructionsBeforeFailure = -1;

// Trivially copyable, so usable with block copies; its constructor may fail.
struct FlakyNumber {
    FlakyNumber() {
        if (constructionsBeforeFailure == 0) {
            throw std::bad_alloc();
        }
        if (constructionsBeforeFailure > 0) {
            --constructionsBeforeFailure;
        }
    }
    int value = 7;
};

inline int liveTrackedObjects = 0;

// Copied element by element; counts live objects so that leaks and double
// destructions show.
struct Tracked {
    Tracked() {
        if (constructionsBeforeFailure == 0) {
            throw std::bad_alloc();
        }
        if (constructionsBeforeFailure > 0) {
            --constructionsBeforeFailure;
        }
        ++liveTrackedObjects;
    }
    Tracked(const Tracked& o) : text(o.text) { ++liveTrackedObjects; }
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked() { --liveTrackedObjects; }
    std::string text = "default";
};

// Makes the n-th following default construction fail for the lifetime of
// the object.
class FailAfter {
public:
    explicit FailAfter(int n) { constructionsBeforeFailure = n; }
    ~FailAfter() { constructionsBeforeFailure = -1; }
    FailAfter(const FailAfter&) = delete;
    FailAfter& operator=(const FailAfter&) = delete;
};

}  // namespace qvtest

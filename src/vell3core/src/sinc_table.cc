#include "vell3core/src/sinc_table.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "math/aligned_memory.h"
#include "slib/exceptions.h"

namespace vell3::src {
namespace {

struct TableShape {
    std::int32_t log2Taps;
    std::int32_t log2Phases;
    std::int32_t tableCount;
    float tableScale;  // tableCount / ln(N), kept at the published precision
    double passBand;   // cut-off of set 0 as a fraction of the input rate x 2
};

constexpr TableShape kLow{2, 7, 32, 23.0831f, 0.5};
constexpr TableShape kMedium{3, 8, 64, 30.7775f, 0.7};
constexpr TableShape kHigh{4, 9, 128, 46.1662f, 0.8};

constexpr double kPi = 3.14159265358979323846;

// The exact Blackman window over |u| < 1/2.
double blackman(double u) {
    if (std::fabs(u) >= 0.5) {
        return 0.0;
    }
    return (7938.0 + 9240.0 * std::cos(2.0 * kPi * u) + 1430.0 * std::cos(4.0 * kPi * u)) / 18608.0;
}

double sinc(double v) { return v == 0.0 ? 1.0 : std::sin(kPi * v) / (kPi * v); }

// Builds every kernel set of one table in double precision and stores it as
// floats. The window spans N - 1/1024 taps rather than N, so that the last
// tap of phase 0 falls just outside it (and is 0) while the kernel keeps the
// published coefficients. Phases above P/2 are the mirror images of those
// below, copied rather than recomputed so that the symmetry is exact.
std::vector<float> generate(const TableShape& shape) {
    const int taps = 1 << shape.log2Taps;
    const int phases = 1 << shape.log2Phases;
    const double windowSpan = taps - 1.0 / 1024.0;
    const double centre = taps / 2 - 1;
    std::vector<float> table(static_cast<std::size_t>(shape.tableCount) * phases * taps);
    std::vector<double> row(taps);
    for (int s = 0; s < shape.tableCount; ++s) {
        const double cutoff = shape.passBand / std::exp(s / static_cast<double>(shape.tableScale));
        float* set = table.data() + static_cast<std::size_t>(s) * phases * taps;
        for (int p = 0; p <= phases / 2; ++p) {
            double sum = 0.0;
            for (int k = 0; k < taps; ++k) {
                const double t = k - centre - static_cast<double>(p) / phases;
                row[k] = sinc(cutoff * t) * blackman(t / windowSpan);
                sum += row[k];
            }
            float* out = set + static_cast<std::size_t>(p) * taps;
            for (int k = 0; k < taps; ++k) {
                out[k] = static_cast<float>(row[k] / sum);
            }
            if (p > 0 && p < phases / 2) {
                float* mirror = set + static_cast<std::size_t>(phases - p) * taps;
                for (int k = 0; k < taps; ++k) {
                    mirror[k] = out[taps - 1 - k];
                }
            }
        }
    }
    return table;
}

// A table's coefficients in a block of the sample allocator: aligned, so that
// every 8-tap row lies within one cache line and a 16-tap row in two (from a
// vector's 16-byte alignment half the rows straddled two lines, a few per
// cent of the reader's time).
const float* alignedCopy(const std::vector<float>& table) {
    float* block = hcml::alignedAllocateFloats(table.size());
    std::copy(table.begin(), table.end(), block);
    return block;
}

const float* sharedCoefficients(const TableShape& shape) {
    try {
        // Each table is built by the first thread that asks for it; the
        // others wait for the static's initialisation. The tables are never
        // freed: a render thread may still read them while the process
        // runs its exit handlers and static destructors.
        if (&shape == &kLow) {
            static const float* const low = alignedCopy(generate(kLow));
            return low;
        }
        if (&shape == &kMedium) {
            static const float* const medium = alignedCopy(generate(kMedium));
            return medium;
        }
        static const float* const high = alignedCopy(generate(kHigh));
        return high;
    } catch (const std::bad_alloc&) {
        throw slib::OutOfMemoryException();
    }
}

void load(SincTable& table, const TableShape& shape) {
    table.coefficients = sharedCoefficients(shape);
    table.log2Taps = shape.log2Taps;
    table.log2Phases = shape.log2Phases;
    table.tableCount = shape.tableCount;
    table.tableScale = shape.tableScale;
    table.ownsCoefficients = false;
}

}  // namespace

SincTable::~SincTable() {
    if (ownsCoefficients) {
        delete[] coefficients;
    }
}

void SincTable::setApproach(Approach newApproach) {
    approach = static_cast<std::int32_t>(newApproach);
    if (ownsCoefficients) {
        delete[] coefficients;
        coefficients = nullptr;
        ownsCoefficients = false;
    }
    switch (newApproach) {
    case Approach::SincLow:
        loadSincLow();
        return;
    case Approach::SincMedium:
        loadSincMedium();
        return;
    case Approach::SincHigh:
        loadSincHigh();
        return;
    default:
        break;
    }
    throw slib::IntegrityFailureException("srcsinctable", __LINE__);
}

void VELL3SincTable::loadSincLow() { load(*this, kLow); }

void VELL3SincTable::loadSincMedium() { load(*this, kMedium); }

void VELL3SincTable::loadSincHigh() { load(*this, kHigh); }

std::uint32_t sincPositionStep(double ratio) noexcept {
    constexpr double kMaxStep = 268435456.0;  // 2^28
    const double scaled = ratio * 524288.0;   // 2^19
    if (!(scaled >= 1.0)) {
        return 1;  // also not-a-number
    }
    if (scaled >= kMaxStep) {
        return static_cast<std::uint32_t>(kMaxStep);
    }
    return static_cast<std::uint32_t>(std::floor(scaled + 0.5));
}

std::int32_t sincKernelSet(double ratio, float tableScale, std::int32_t tableCount) noexcept {
    if (!(ratio > 1.0)) {
        return 0;  // also not-a-number
    }
    const double set = std::log(ratio) * static_cast<double>(tableScale);
    if (!(set < static_cast<double>(tableCount - 1))) {
        return tableCount - 1;  // also infinite
    }
    return static_cast<std::int32_t>(set);
}

}  // namespace vell3::src

#include "vell3core/encoding/order_gain_table.h"

#include <cmath>
#include <cstring>
#include <string>

#include "slib/exceptions.h"

namespace vell3 {

namespace {

constexpr int kSourceColumns = 6;  // orders 0 to 5

// Known points of the gain curves of orders 1 to 5 (row, gains). Between
// them each curve is interpolated in the row index, which is linear in the
// logarithm of the ratio x, so that it keeps every value between its two
// neighbouring points: orders 1 and 2 rise from 0 to 1 throughout; orders 3
// to 5 dip slightly below zero, to their lowest values at rows 137, 162 and
// 171, before rising to 1. Where a curve is small it grows with x^2, and near
// 1 its distance from 1 falls with 1/x^2 (the known points follow both
// laws); those stretches are interpolated geometrically, which reproduces
// such power laws exactly, and the middle stretch by a monotone cubic.
struct KnownRow {
    int row;
    float gain[5];
};
constexpr float kUnknown = 2.0f;  // not a point of that order's curve
const KnownRow kKnownRows[] = {
    {0, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {1, {1.223e-05f, 4.66e-06f, -3e-07f, -4.5e-07f, 8e-08f}},
    {100, {0.00597141f, 0.00208441f, -0.00015698f, -0.00042245f, 2.896e-05f}},
    {137, {kUnknown, kUnknown, -0.00088883f, kUnknown, kUnknown}},
    {140, {0.0824555f, 0.0301017f, -0.00083307f, -0.00542307f, 0.00014719f}},
    {161, {0.442418f, 0.190913f, 0.0258717f, -0.0186f, -0.00389966f}},
    {162, {0.482933f, 0.212209f, 0.0322395f, -0.0188254f, -0.00477923f}},
    {170, {0.766628f, 0.430821f, 0.152313f, 0.0110302f, -0.0174925f}},
    {171, {kUnknown, kUnknown, kUnknown, kUnknown, -0.0177462f}},
    {180, {0.86743f, 0.644958f, 0.398716f, 0.190305f, 0.0544852f}},
    {200, {0.960109f, 0.884223f, 0.779594f, 0.655859f, 0.523768f}},
    {250, {0.998214f, 0.99465f, 0.989324f, 0.982259f, 0.973485f}},
    {321, {0.999979f, 0.999937f, 0.999874f, 0.99979f, 0.999685f}},
    {322, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
};

// Fills column `column` (order 1..5) of a rowCount x 6 row-major table from
// the known points of that order.
void fillColumn(float* table, int column) {
    constexpr int kMaxPoints = sizeof(kKnownRows) / sizeof(kKnownRows[0]);
    double rows[kMaxPoints];
    double values[kMaxPoints];
    int n = 0;
    for (const KnownRow& k : kKnownRows) {
        const float g = k.gain[column - 1];
        if (g != kUnknown) {
            rows[n] = k.row;
            values[n] = g;
            ++n;
        }
    }
    // Slopes of the monotone piecewise-cubic Hermite interpolant (Fritsch and
    // Carlson, 1980): 0 where the curve turns, else a weighted harmonic mean
    // of the neighbouring secants; so no value passes beyond its neighbours.
    double secant[kMaxPoints];
    double slope[kMaxPoints];
    for (int i = 0; i + 1 < n; ++i) {
        secant[i] = (values[i + 1] - values[i]) / (rows[i + 1] - rows[i]);
    }
    slope[0] = secant[0];
    slope[n - 1] = secant[n - 2];
    for (int i = 1; i + 1 < n; ++i) {
        if (secant[i - 1] * secant[i] <= 0.0) {
            slope[i] = 0.0;
        } else {
            const double h0 = rows[i] - rows[i - 1];
            const double h1 = rows[i + 1] - rows[i];
            const double w0 = 2.0 * h1 + h0;
            const double w1 = h1 + 2.0 * h0;
            slope[i] = (w0 + w1) / (w0 / secant[i - 1] + w1 / secant[i]);
        }
    }
    for (int i = 0; i + 1 < n; ++i) {
        const int r0 = static_cast<int>(rows[i]);
        const int r1 = static_cast<int>(rows[i + 1]);
        const double g0 = values[i];
        const double g1 = values[i + 1];
        const double h = r1 - r0;
        // The known point itself is copied, not recomputed, so it is exact.
        table[r0 * kSourceColumns + column] = static_cast<float>(g0);
        for (int r = r0 + 1; r < r1; ++r) {
            const double t = (r - r0) / h;
            double value;
            if (g0 * g1 > 0.0 && std::fabs(g0) <= 0.5 && std::fabs(g1) <= 0.5) {
                // Small gains of one sign: geometric, g ~ x^2 at small x.
                value = g0 * std::pow(g1 / g0, t);
            } else if (g0 >= 0.5 && g1 >= 0.5 && g0 < 1.0 && g1 < 1.0) {
                // Near 1: 1 - g geometric, 1 - g ~ 1/x^2 at large x.
                value = 1.0 - (1.0 - g0) * std::pow((1.0 - g1) / (1.0 - g0), t);
            } else {
                const double t2 = t * t;
                const double t3 = t2 * t;
                value = (2 * t3 - 3 * t2 + 1) * g0 + (t3 - 2 * t2 + t) * h * slope[i] +
                        (-2 * t3 + 3 * t2) * g1 + (t3 - t2) * h * slope[i + 1];
            }
            table[r * kSourceColumns + column] = static_cast<float>(value);
        }
    }
    table[(OrderGainTable::rowCount - 1) * kSourceColumns + column] =
        static_cast<float>(values[n - 1]);
}

// The constant source table: rowCount rows of the gains of orders 0 to 5,
// made once on first use (thread-safe static initialisation).
const float* sourceTable() {
    struct Table {
        float cells[OrderGainTable::rowCount * kSourceColumns];
        Table() {
            for (int r = 0; r < OrderGainTable::rowCount; ++r) {
                cells[r * kSourceColumns] = 1.0f;
            }
            for (int column = 1; column < kSourceColumns; ++column) {
                fillColumn(cells, column);
            }
        }
    };
    static const Table table;
    return table.cells;
}

}  // namespace

OrderGainTable::OrderGainTable(int order) {
    if (order < 1 || order > maxOrder) {
        throw slib::BadParameterException("Order gain table order " + std::to_string(order) +
                                          " is not between 1 and 5.");
    }
    gains.resize(rowCount, kSourceColumns);
    std::memcpy(gains.getData(), sourceTable(), sizeof(float) * rowCount * kSourceColumns);
    const auto columns = static_cast<std::uint32_t>(order + 1);
    gains.resizeKeeping(rowCount, columns);
    for (std::uint32_t k = 0; k < columns; ++k) {
        gains(rowCount - 1, k) = 1.0f;
    }
    scale = 32.0f;
    offset = 161.5f;
}

void OrderGainTable::lookup(float x, float* out) const noexcept {
    const std::uint32_t columns = gains.getCols();
    const float p = std::log(x) * scale + offset;
    // Decided in floating point, before any conversion to an integer, so
    // that infinities and NaNs never reach the row index.
    if (std::isnan(p)) {
        for (std::uint32_t k = 0; k < columns; ++k) {
            out[k] = 1.0f;
        }
        return;
    }
    const float* row0 = nullptr;
    if (p < 1.0f) {
        row0 = gains.getRow(0);
    } else if (p >= static_cast<float>(rowCount - 1)) {
        row0 = gains.getRow(rowCount - 1);
    }
    if (row0 != nullptr) {
        for (std::uint32_t k = 0; k < columns; ++k) {
            out[k] = row0[k];
        }
        return;
    }
    const auto c = static_cast<std::uint32_t>(p);
    const float f = p - static_cast<float>(c);
    const float* a = gains.getRow(c);
    const float* b = gains.getRow(c + 1);
    for (std::uint32_t k = 0; k < columns; ++k) {
        out[k] = (1.0f - f) * a[k] + f * b[k];
    }
}

}  // namespace vell3

#pragma once
// The dense container of the whole system: a row-major matrix that manages
// one array of elements itself. hcml::GenericVector (generic_vector.h) is the
// one-column form with appends and length changes.
//
// Storage rules that callers rely on:
// - `capacity` elements are constructed; only the first `count` are contents.
//   Spare elements hold default-constructed or stale values and are destroyed
//   only when the whole array is freed.
// - plainCopy = 1: elements are copied and relocated with one block copy and
//   new arrays are made by the element type's default construction (numbers
//   start uninitialised). The element type must be trivially copyable.
// - plainCopy = 0: elements are copied and relocated one by one, in increasing
//   index order, by copy assignment into default-constructed elements.
// - A destructive resize to an unchanged element count allocates nothing, so
//   per-block code may resize its working matrices on every block.
//
// Failures: every allocation that fails, and every request whose element
// count does not fit 32 bits, throws slib::OutOfMemoryException. After such a
// failure the container is still valid: a destructive resize leaves it empty,
// a growth leaves it unchanged.
//
// Not thread-safe: the owner serialises access.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "slib/exceptions.h"

namespace hcml {

namespace detail {

// The default copy mode: block copies for types that allow them.
template <typename T>
inline constexpr int defaultPlainCopy = std::is_trivially_copyable_v<T> ? 1 : 0;

// Element counts are 32-bit fields; a larger request cannot be held.
inline std::uint32_t checkedCount(std::uint64_t n) {
    if (n > UINT32_MAX) {
        throw slib::OutOfMemoryException();
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace detail

template <typename T, int plainCopy = detail::defaultPlainCopy<T>>
class GenericMatrix {
    static_assert(plainCopy == 0 || plainCopy == 1, "plainCopy is 0 or 1");
    static_assert(plainCopy == 0 || std::is_trivially_copyable_v<T>,
                  "block copies need a trivially copyable element type");

public:
    using value_type = T;

    // An empty matrix: 0 x 0, no array.
    GenericMatrix() noexcept = default;

    // rows x cols default-constructed elements; no array when the product is 0.
    GenericMatrix(std::uint32_t rows, std::uint32_t cols) : rows(rows), cols(cols) {
        const std::uint32_t n = detail::checkedCount(std::uint64_t{rows} * cols);
        data = allocate(n);
        count = capacity = n;
    }

    // Copies rows, cols and the count elements in use; spare elements are not
    // copied, so the copy's capacity equals its count.
    GenericMatrix(const GenericMatrix& other) : rows(other.rows), cols(other.cols) {
        data = allocate(other.count);
        capacity = other.count;
        count = other.count;
        copyElements(data, other.data, count);
    }

    virtual ~GenericMatrix() { release(data, capacity); }

    // Nothing on self-assignment. Otherwise the destructive resize to the
    // source's shape (no reallocation when the counts agree), then every
    // element assigned from the source.
    GenericMatrix& operator=(const GenericMatrix& other) {
        if (this != &other) {
            resize(other.rows, other.cols);
            copyElements(data, other.data, count);
        }
        return *this;
    }

    // Destructive resize. When rows x cols differs from count, the old array
    // is freed first and a new one of exactly rows x cols default-constructed
    // elements made; otherwise the elements stay where they are and only the
    // shape changes.
    void resize(std::uint32_t newRows, std::uint32_t newCols) {
        const std::uint32_t n = detail::checkedCount(std::uint64_t{newRows} * newCols);
        if (n != count) {
            reallocateDestructively(n);
        }
        rows = newRows;
        cols = newCols;
    }

    // Resize that keeps the top-left block of min(rows) x min(cols) elements
    // at the same (row, column) positions; the other new elements are
    // value-initialised (0 for numbers). When rows x cols equals count it only
    // reshapes, like resize; the callers use it to drop or add whole rows or
    // columns, which always changes the count.
    void resizeKeeping(std::uint32_t newRows, std::uint32_t newCols) {
        const std::uint32_t n = detail::checkedCount(std::uint64_t{newRows} * newCols);
        if (n != count) {
            T* fresh = n == 0 ? nullptr : allocateValueInitialised(n);
            try {
                const std::uint32_t keepRows = newRows < rows ? newRows : rows;
                const std::uint32_t keepCols = newCols < cols ? newCols : cols;
                for (std::uint32_t r = 0; r < keepRows; ++r) {
                    for (std::uint32_t c = 0; c < keepCols; ++c) {
                        fresh[std::size_t{r} * newCols + c] = data[std::size_t{r} * cols + c];
                    }
                }
            } catch (...) {
                release(fresh, n);
                throw;
            }
            release(data, capacity);
            data = fresh;
            count = capacity = n;
        }
        rows = newRows;
        cols = newCols;
    }

    // Multiplies every element in use by g in place (numbers only).
    GenericMatrix& operator*=(T g) noexcept requires std::is_arithmetic_v<T> {
        for (std::uint32_t i = 0; i < count; ++i) {
            data[i] = static_cast<T>(data[i] * g);
        }
        return *this;
    }

    std::uint32_t getRows() const noexcept { return rows; }
    std::uint32_t getCols() const noexcept { return cols; }
    // Number of elements in use: rows x cols after every matrix operation.
    std::uint32_t getCount() const noexcept { return count; }
    // Number of constructed elements in the array.
    std::uint32_t getCapacity() const noexcept { return capacity; }
    bool isEmpty() const noexcept { return count == 0; }

    // The array (null when there is none).
    T* getData() noexcept { return data; }
    const T* getData() const noexcept { return data; }

    // Element by flat index; the index must be below count.
    T& operator[](std::uint32_t i) noexcept { return data[i]; }
    const T& operator[](std::uint32_t i) const noexcept { return data[i]; }

    // Element (r, c) at index r x cols + c; both must be in range.
    T& operator()(std::uint32_t r, std::uint32_t c) noexcept {
        return data[std::size_t{r} * cols + c];
    }
    const T& operator()(std::uint32_t r, std::uint32_t c) const noexcept {
        return data[std::size_t{r} * cols + c];
    }

    // The first row of a matrix, for walking a row with a pointer.
    T* getRow(std::uint32_t r) noexcept { return data + std::size_t{r} * cols; }
    const T* getRow(std::uint32_t r) const noexcept { return data + std::size_t{r} * cols; }

    T* begin() noexcept { return data; }
    T* end() noexcept { return data + count; }
    const T* begin() const noexcept { return data; }
    const T* end() const noexcept { return data + count; }

protected:
    // n default-constructed elements, or null for 0.
    static T* allocate(std::uint32_t n) {
        if (n == 0) {
            return nullptr;
        }
        try {
            return new T[n];
        } catch (const std::bad_alloc&) {
            throw slib::OutOfMemoryException();
        }
    }

    static T* allocateValueInitialised(std::uint32_t n) {
        try {
            return new T[n]();
        } catch (const std::bad_alloc&) {
            throw slib::OutOfMemoryException();
        }
    }

    // Destroys all n elements of an array from allocate and frees it.
    static void release(T* array, std::uint32_t /*n*/) noexcept { delete[] array; }

    // Copies n elements in index order (one block copy for plainCopy 1).
    static void copyElements(T* to, const T* from, std::uint32_t n) {
        if constexpr (plainCopy == 1) {
            if (n != 0) {
                std::memcpy(static_cast<void*>(to), static_cast<const void*>(from),
                            std::size_t{n} * sizeof(T));
            }
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                to[i] = from[i];
            }
        }
    }

    // Frees the old array first (keeping the peak use low), then makes n new
    // elements. A failure leaves the container empty.
    void reallocateDestructively(std::uint32_t n) {
        release(data, capacity);
        data = nullptr;
        count = capacity = 0;
        rows = 0;
        data = allocate(n);
        count = capacity = n;
    }

    // Replaces the array by one of newCapacity default-constructed elements
    // holding the first `keep` old elements. The new array is made and filled
    // before the old one is freed; a failure leaves everything unchanged.
    void relocate(std::uint32_t newCapacity, std::uint32_t keep) {
        T* fresh = allocate(newCapacity);
        try {
            copyElements(fresh, data, keep);
        } catch (...) {
            release(fresh, newCapacity);
            throw;
        }
        release(data, capacity);
        data = fresh;
        capacity = newCapacity;
    }

    std::uint32_t rows = 0;      // number of rows
    std::uint32_t cols = 0;      // number of columns
    std::uint32_t count = 0;     // elements in use
    std::uint32_t capacity = 0;  // constructed elements in the array
    T* data = nullptr;           // the array, or null
};

}  // namespace hcml

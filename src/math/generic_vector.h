#pragma once
// The one-column form of hcml::GenericMatrix: cols is always 1 and rows equals
// count. Appends grow the array to the next power of two; setLength changes
// the length without touching elements while the capacity suffices.
// Failure and copy rules are those of generic_matrix.h.

#include <bit>
#include <cstdint>

#include "math/generic_matrix.h"

namespace hcml {

template <typename T, int plainCopy = detail::defaultPlainCopy<T>>
class GenericVector : public GenericMatrix<T, plainCopy> {
    using Base = GenericMatrix<T, plainCopy>;

public:
    // An empty vector: count 0, cols 1, no array.
    GenericVector() noexcept { this->cols = 1; }

    // n default-constructed elements.
    explicit GenericVector(std::uint32_t n) : Base(n, 1) {}

    GenericVector(const GenericVector& other) = default;
    GenericVector& operator=(const GenericVector& other) = default;
    ~GenericVector() override = default;

    // Destructive resize: nothing at all when n equals count; otherwise the
    // old array is freed and exactly n default-constructed elements made.
    void resize(std::uint32_t n) {
        if (n != this->count) {
            this->reallocateDestructively(n);
            this->rows = n;
        }
    }

    // Content-preserving length change. Within the capacity only the length
    // changes: no element is constructed, destroyed or cleared, so elements
    // that come back into use hold what they held before. Beyond it, a new
    // array of exactly n elements holds the old contents (no spare).
    void setLength(std::uint32_t n) requires(plainCopy == 1) {
        if (n == this->count) {
            return;
        }
        if (n > this->capacity) {
            this->relocate(n, this->count);
        }
        this->count = this->rows = n;
    }

    // Reallocates to exactly n elements: the first min(count, n) keep their
    // values and the rest are set to value. Nothing at all (not even the fill)
    // when n equals count.
    void resizeFilled(std::uint32_t n, const T& value) {
        if (n == this->count) {
            return;
        }
        const std::uint32_t keep = n < this->count ? n : this->count;
        this->relocate(n, keep);
        for (std::uint32_t i = keep; i < n; ++i) {
            this->data[i] = value;
        }
        this->count = this->rows = n;
    }

    // Returns a reference to a new last element. A full array first grows to
    // the smallest power of two above count, with the old elements moved in.
    // The new element holds a default-constructed value after a growth and
    // otherwise whatever its slot held; the caller writes it.
    T& append() {
        if (this->count == this->capacity) {
            const std::uint64_t grown = std::bit_ceil(std::uint64_t{this->count} + 1);
            this->relocate(detail::checkedCount(grown), this->count);
        }
        ++this->count;
        this->rows = this->count;
        return this->data[this->count - 1];
    }

    // Appends a copy of other's elements (other may be this vector). When the
    // result would fill the array or exceed it, the array first grows to the
    // smallest power of two >= count + n.
    void append(const GenericVector& other) requires(plainCopy == 1) {
        const std::uint32_t n = other.count;
        if (n == 0) {
            return;
        }
        const std::uint32_t total = detail::checkedCount(std::uint64_t{this->count} + n);
        if (total >= this->capacity) {
            const std::uint64_t grown = std::bit_ceil(std::uint64_t{total});
            this->relocate(detail::checkedCount(grown), this->count);
        }
        // Read other's array only now: when other is this vector, the
        // relocation above has just replaced it.
        Base::copyElements(this->data + this->count, other.data, n);
        this->count = this->rows = total;
    }

    // Removes element i (< count): each later element is assigned to its
    // predecessor in index order. The slot that falls out of use keeps a copy
    // of the former last element.
    void removeAt(std::uint32_t i) {
        for (std::uint32_t k = i + 1; k < this->count; ++k) {
            this->data[k - 1] = this->data[k];
        }
        --this->count;
        this->rows = this->count;
    }

    std::uint32_t getLength() const noexcept { return this->count; }

    T& back() noexcept { return this->data[this->count - 1]; }
    const T& back() const noexcept { return this->data[this->count - 1]; }

private:
    // The matrix's two-argument resizes would break the one-column shape.
    using Base::resize;
    using Base::resizeKeeping;
};

}  // namespace hcml

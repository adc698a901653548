#pragma once
// slib::WithDirtyTag<T>: a value followed by one dirty byte. Writers (the API
// side) change the value and set the byte; the render-side merge copies the
// value when the byte is set and clears it. The byte is plain data: the
// owner's mutex guards both fields together.
//
// The layout is the value, then the byte (then padding to T's alignment), so
// a vector of tagged values copies bitwise when T does.

#include <cstdint>
#include <type_traits>
#include <utility>

namespace slib {

template <typename T>
struct WithDirtyTag {
    T value{};
    std::uint8_t dirty = 0;  // 1 after a write not yet merged, else 0

    WithDirtyTag() = default;
    // Tagged dirty or clean as asked.
    explicit WithDirtyTag(T initial, bool isDirty = false)
        : value(std::move(initial)), dirty(isDirty ? 1 : 0) {}

    bool isDirty() const noexcept { return dirty != 0; }
    void markDirty() noexcept { dirty = 1; }
    void clearDirty() noexcept { dirty = 0; }
};

}  // namespace slib

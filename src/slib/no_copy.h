#pragma once
// slib::NoCopy: an empty base class for objects that own something that must
// not be shared by accident (constant tables, rings, operating-system
// handles). Deriving from it deletes the copy constructor and copy assignment
// of the derived class; moving is not offered either.

namespace slib {

class NoCopy {
public:
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;

protected:
    NoCopy() noexcept = default;
    ~NoCopy() = default;
};

}  // namespace slib

#pragma once
// A scheme is an acoustic model of an encoded sound-field format that can
// describe itself in a few words.

#include <string>

#include "vell3core/aspace/acoustic.h"

namespace vell3 {

class Scheme : public aspace::Acoustic {
public:
    // A short description of the scheme.
    virtual std::string getDescription() const = 0;
};

}  // namespace vell3

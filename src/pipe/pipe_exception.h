#pragma once
// The exception of the audio output layer. Failures of a sound system surface
// as this class or a kind of it; channel lookups report a wrong name with
// slib::BadParameterException instead.

#include "slib/exceptions.h"

namespace audiopipe {

class PipeException : public slib::BadStateException {
public:
    using slib::BadStateException::BadStateException;
    ~PipeException() override;
};

}  // namespace audiopipe

#pragma once
// Acoustic factories make acoustic models from their SXML elements. The
// librarians hand their factory to the format reader; the factory's owner
// keeps it alive for as long as any librarian made with it.

#include "slib/sxml.h"
#include "vell3core/aspace/acoustic.h"

namespace vell3::aspace {

class AcousticFactory {
public:
    virtual ~AcousticFactory();
    // A new model read from element, owned by the caller.
    virtual Acoustic* create(const slib::SXMLNode& element) = 0;

protected:
    AcousticFactory() = default;
};

// Knows the three models of the system by their exact labels:
// "AcousticEnvironment", "FSAScheme" and "NullAcoustic". Any other label
// throws slib::BadStateException "Unknown acoustic type '<label>'.".
class BasicAcousticFactory : public AcousticFactory {
public:
    BasicAcousticFactory() = default;
    ~BasicAcousticFactory() override;
    Acoustic* create(const slib::SXMLNode& element) override;
};

}  // namespace vell3::aspace

/*
 * Turns an SXML element into a new acoustic model by matching its label exactly and handing it to
 * the matching reader.
 */
#include "vell3core/aspace/acoustic_factory.h"

#include "slib/exceptions.h"
#include "vell3core/aspace/acoustic_environment.h"
#include "vell3core/aspace/null_acoustic.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace vell3::aspace {

AcousticFactory::~AcousticFactory() = default;

BasicAcousticFactory::~BasicAcousticFactory() = default;

Acoustic* BasicAcousticFactory::create(const slib::SXMLNode& element) {
    if (element.label == "AcousticEnvironment") {
        // Passing this factory on, not a new one, lets a derived factory's create also make the
        // nested components.
        return readAcousticEnvironment(*this, element);
    }
    if (element.label == "FSAScheme") {
        return readFSAScheme(element);
    }
    if (element.label == "NullAcoustic") {
        return new NullAcoustic();
    }
    throw slib::BadStateException("Unknown acoustic type '" + element.label + "'.");
}

}  // namespace vell3::aspace
